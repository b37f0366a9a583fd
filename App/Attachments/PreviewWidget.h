#pragma once

#include "Platform/TaskHandle.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace orvane {

// What the preview sheet shows of a downloaded file: a picture fitted to the view, the pages of a
// PDF, the beginning of a text file, or "Preview Unavailable" with the file's name and type for
// anything else (audio and video too). The kind comes from the file's content; the declared type
// decides only when the content says nothing. Reading, decoding and opening a PDF run off the
// main thread; the view fills in when they are done.
class PreviewWidget final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { image, pdf, text, unavailable };

    // The most of a text file that is read and shown.
    static constexpr qint64 kTextPrefixBytes = 524'288;
    // Pictures are decoded to at most this many pixels on the longer side.
    static constexpr int kImagePixelSize = 2'048;

    PreviewWidget(QString path, QString name, QString declaredType, QWidget *parent = nullptr);
    ~PreviewWidget() override;

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] static Kind kindOf(const QString &path, const QString &declaredType);
    // The start of a file as text: at most `limit` bytes, cut at a whole UTF-8 character.
    [[nodiscard]] static QString textPrefix(const QString &path, qint64 limit);
    // Set once the file's content is on screen (or known to be unreadable).
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] QWidget *content() const { return m_content; }

Q_SIGNALS:
    void loaded();

private:
    static QCoro::Task<void> loadImage(QPointer<PreviewWidget> view, QString path, CancelToken token);
    static QCoro::Task<void> loadPdf(QPointer<PreviewWidget> view, QString path, CancelToken token);
    static QCoro::Task<void> loadText(QPointer<PreviewWidget> view, QString path, CancelToken token);
    void showContent(QWidget *content);
    void showUnavailable();

    QString m_path;
    QString m_name;
    QString m_declaredType;
    Kind m_kind;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    bool m_loaded = false;
    TaskHandle m_loading;
};

} // namespace orvane
