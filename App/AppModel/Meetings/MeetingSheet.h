#pragma once

#include "Chat/ComposeTarget.h"
#include "Chat/MeetingLink.h"
#include "Chat/SendIntent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace orvane {

class AppModel;
class Clock;
class EncryptedRepository;
class Pasteboard;
class UrlOpener;

// One opening of the sheet that creates a Meet link for the conversation (or thread) selected
// when it opened, keeps it in the account's cache under that target, and may post it there and
// open it. Creating a meeting and posting cannot be undone, so each is done at most once: the
// saved link is shown again instead of creating another, the share is a stored send intent whose
// state tells whether it was posted, and an uncertain outcome blocks the step for the sheet's life.
//
// Loading belongs to the sheet and ends with it (close()). A submission does not: it holds the
// object (a shared_ptr) to its end, so the view keeps one and is never touched by it. Main thread.
class MeetingSheet final : public QObject, public std::enable_shared_from_this<MeetingSheet> {
    Q_OBJECT

public:
    // What the primary button does.
    enum Intent { createOnly = 0, createAndShare = 1, createShareAndOpen = 2 };

    MeetingSheet(AppModel &model, Clock &clock, UrlOpener &urlOpener, Pasteboard &pasteboard);
    ~MeetingSheet() override;

    [[nodiscard]] const std::optional<ComposeTarget> &capturedTarget() const { return m_capturedTarget; }
    [[nodiscard]] const QString &destination() const { return m_destination; }
    [[nodiscard]] int intent() const { return m_intent; }
    [[nodiscard]] const std::optional<MeetingLink> &link() const { return m_link; }
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }
    [[nodiscard]] const std::optional<QString> &completion() const { return m_completion; }
    [[nodiscard]] const std::optional<SendIntent> &shareIntent() const { return m_shareIntent; }
    [[nodiscard]] bool creationUncertain() const { return m_creationUncertain; }
    [[nodiscard]] bool linkSaved() const { return m_linkSaved; }
    // Until the saved link and its share are read, a press could create a second meeting.
    [[nodiscard]] bool loading() const { return m_loading; }

    [[nodiscard]] QString primaryTitle() const;
    [[nodiscard]] bool isPrimaryDisabled() const;
    // The intent posts exactly this link to exactly this target, without a file.
    [[nodiscard]] static bool isShareOfLink(const SendIntent &intent, const ComposeTarget &target,
                                            const MeetingLink &link);

    void setIntent(int intent);
    // Captures the target as the sheet is shown and restores its saved link and share.
    void start();
    QCoro::Task<void> loadSavedLink();
    // The primary button: creates, saves, shares and opens as the state requires.
    QCoro::Task<void> submit();
    // Starts submit() in a task that outlives the sheet.
    void startSubmission();
    // Closes the sheet once the browser took the link; otherwise says why.
    void openInBrowser(const QUrl &uri);
    void copyLink(const MeetingLink &link);
    // The sheet went away: its loading ends.
    void close();

signals:
    void changed();
    // The sheet should close.
    void dismissRequested();

private:
    // Whether the submission for `target` may go on, and with which cache: the same account must
    // still be signed in with its cache open. A cache reopened for that account replaces `cache`.
    [[nodiscard]] bool stillCurrent(const ComposeTarget &target, std::shared_ptr<EncryptedRepository> &cache) const;
    // Saves the shown link for `target`; false, with the failure shown, when the cache refused it.
    QCoro::Task<bool> saveLink(EncryptedRepository &cache, const ComposeTarget &target);
    // Every stored send intent; none, with the failure shown, when the cache could not be read.
    QCoro::Task<std::optional<QList<SendIntent>>> readIntents(EncryptedRepository &cache);
    void fail(const std::exception_ptr &error);
    void stop(std::optional<QString> failure = std::nullopt);
    void succeed();

    QPointer<AppModel> m_model;
    Clock &m_clock;
    UrlOpener &m_urlOpener;
    Pasteboard &m_pasteboard;
    std::optional<ComposeTarget> m_capturedTarget;
    QString m_destination;
    int m_intent = createOnly;
    std::optional<MeetingLink> m_link;
    bool m_working = false;
    std::optional<QString> m_failure;
    std::optional<QString> m_completion;
    std::optional<SendIntent> m_shareIntent;
    bool m_creationUncertain = false;
    bool m_linkSaved = false;
    bool m_loading = true;
    // The sheet went away: loading stops writing.
    bool m_closed = false;
};

} // namespace orvane
