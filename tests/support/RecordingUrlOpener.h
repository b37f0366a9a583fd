#pragma once

#include "Platform/UrlOpener.h"

#include <QList>
#include <QObject>
#include <QUrl>

namespace orvane {

// Opens nothing: keeps every URL and announces it, so a test can play the browser. With
// `refuses` set it plays a desktop that cannot open anything, and keeps nothing.
class RecordingUrlOpener final : public QObject, public UrlOpener {
    Q_OBJECT

public:
    bool open(const QUrl &url) override;
    [[nodiscard]] const QList<QUrl> &openedUrls() const { return m_urls; }

    bool refuses = false;

signals:
    void opened(const QUrl &url);

private:
    QList<QUrl> m_urls;
};

} // namespace orvane
