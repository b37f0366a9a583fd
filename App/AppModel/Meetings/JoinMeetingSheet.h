#pragma once

#include "Chat/ChatMessage.h"
#include "Platform/CancelToken.h"
#include "Platform/TaskHandle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvane {

class AppModel;
class UrlOpener;

// One opening of the sheet that joins an existing Meet meeting in the browser, from a pasted link
// or a typed code, with the meeting links of the shown conversation as shortcuts. Nothing of it
// survives the sheet and it makes no request. The links are looked for off the main thread, since
// a conversation may hold 100,000 messages; the sheet shows at once and lists them when found.
// Main thread only.
class JoinMeetingSheet final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kBrowserRefused = "The browser could not open this link.";

    JoinMeetingSheet(AppModel &model, UrlOpener &urlOpener, QObject *parent = nullptr);

    [[nodiscard]] const QString &input() const { return m_input; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] const QList<QUrl> &recentLinks() const { return m_recentLinks; }

    void setInput(const QString &input);
    // Opens the typed link or code in the browser; the sheet closes once the browser took it.
    void open();
    // Puts a listed link into the field and opens it.
    void openRecent(const QUrl &link);
    // Looks for the meeting links of the model's messages, once, as the sheet is shown; they are
    // listed when found, unless another conversation or session is shown by then.
    void loadRecentLinks();

    // The meeting links in the messages' texts, in message order, each once (first place kept).
    // Throws CancellationError once `token` is cancelled.
    [[nodiscard]] static QList<QUrl> meetingLinks(const QList<ChatMessage> &messages,
                                                  const CancelToken &token = CancelToken::none());

signals:
    void changed();
    // The sheet should close.
    void dismissRequested();

private:
    static QCoro::Task<void> findRecentLinks(QPointer<JoinMeetingSheet> sheet, QList<ChatMessage> messages,
                                             qint64 session, std::optional<QString> conversationID,
                                             CancelToken token);

    QPointer<AppModel> m_model;
    UrlOpener &m_urlOpener;
    QString m_input;
    std::optional<QString> m_error;
    QList<QUrl> m_recentLinks;
    TaskHandle m_linksSearch;
};

} // namespace orvane
