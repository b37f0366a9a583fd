#pragma once

#include "Platform/CancelToken.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvane {

class Clock;

// Holds every quit of the application until the composer's draft is saved, for at most five
// seconds; when saving fails or takes longer, the application stays open and says why, so that
// quitting never loses a draft. Every way out (the Quit command, the tray's Quit, closing the
// window without a tray, SIGINT and SIGTERM) comes through beginTermination(). Main thread only.
class ChatLifecycleDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr double kFlushTimeoutSeconds = 5.0;

    // `terminate` ends the application once the quit is allowed; `showAlert` presents the alert
    // that keeps it open (message, informative text, the one button's label) without waiting.
    ChatLifecycleDelegate(Clock &clock, std::function<void()> terminate,
                          std::function<void(QString, QString, QString)> showAlert, QObject *parent = nullptr);
    // Ends a pending timeout, which then finds no quit to give up.
    ~ChatLifecycleDelegate() override;

    // Saves the current draft; installed when the main window's content appears.
    std::function<QCoro::Task<void>()> flushDraft;

    [[nodiscard]] bool terminating() const { return m_terminating; }
    [[nodiscard]] qint64 termination() const { return m_termination; }

    // Starts a held quit, unless one is held already.
    void beginTermination();
    // Abandons the quit of `generation`, if it is still the one held, and tells the user.
    void showDraftNotSavedAlert(const QString &reason, qint64 generation);

private:
    void finishTermination(qint64 generation);
    static QCoro::Task<void> runTimeout(QPointer<ChatLifecycleDelegate> delegate, Clock &clock, qint64 generation,
                                        CancelToken token);
    static QCoro::Task<void> runFlush(QPointer<ChatLifecycleDelegate> delegate,
                                      std::function<QCoro::Task<void>()> flush, qint64 generation);

    Clock &m_clock;
    std::function<void()> m_terminate;
    std::function<void(QString, QString, QString)> m_showAlert;
    bool m_terminating = false;
    qint64 m_termination = 0;
    // The timeout of the held quit; cancelled once the quit is allowed, so no sleep outlives it.
    CancelToken m_timeout = CancelToken::none();
};

} // namespace orvane
