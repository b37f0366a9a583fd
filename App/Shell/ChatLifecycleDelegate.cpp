/*
 * Holds a quit open while two coroutines race: one saves the draft, the other sleeps for the time
 * limit. Both carry the number of the quit they were started for, and whichever reports first
 * while that quit is still held settles it, by terminating or by showing the alert. The loser
 * finds the quit settled and does nothing.
 */
#include "App/Shell/ChatLifecycleDelegate.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"

#include <QPointer>

namespace orvane {

ChatLifecycleDelegate::ChatLifecycleDelegate(Clock &clock, std::function<void()> terminate,
                                             std::function<void(QString, QString, QString)> showAlert,
                                             QObject *parent)
    : QObject(parent), m_clock(clock), m_terminate(std::move(terminate)), m_showAlert(std::move(showAlert)) {}

ChatLifecycleDelegate::~ChatLifecycleDelegate() {
    m_timeout.cancel();
}

void ChatLifecycleDelegate::beginTermination() {
    if (m_terminating)
        return;
    m_terminating = true;
    const qint64 generation = ++m_termination;
    // Neither task is kept: the generation decides which of them may still act.
    m_timeout = CancelToken();
    runTimeout(QPointer(this), m_clock, generation, m_timeout);
    runFlush(QPointer(this), flushDraft, generation);
}

QCoro::Task<void> ChatLifecycleDelegate::runTimeout(QPointer<ChatLifecycleDelegate> delegate, Clock &clock,
                                                    qint64 generation, CancelToken token) {
    try {
        co_await clock.sleep(kFlushTimeoutSeconds, token);
    } catch (...) {
        // A sleep that ends early still ends the wait.
    }
    if (delegate)
        delegate->showDraftNotSavedAlert(QStringLiteral("Saving took too long."), generation);
}

// The save function is taken by value: the coroutine's copy lives until the save ends, even if
// flushDraft is replaced meanwhile.
QCoro::Task<void> ChatLifecycleDelegate::runFlush(QPointer<ChatLifecycleDelegate> delegate,
                                                  std::function<QCoro::Task<void>()> flush, qint64 generation) {
    if (!flush) {
        if (delegate)
            delegate->finishTermination(generation);
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await flush();
    } catch (...) {
        failure = errors::userFacingDescription(std::current_exception());
    }
    // The delegate may have been destroyed during the save.
    if (!delegate)
        co_return;
    if (failure)
        delegate->showDraftNotSavedAlert(*failure, generation);
    else
        delegate->finishTermination(generation);
}

void ChatLifecycleDelegate::finishTermination(qint64 generation) {
    if (!m_terminating || m_termination != generation)
        return;
    // Cleared before the cancel, because a cancelled sleep also ends in showDraftNotSavedAlert(),
    // which must find no held quit.
    m_terminating = false;
    m_timeout.cancel();
    m_terminate();
}

void ChatLifecycleDelegate::showDraftNotSavedAlert(const QString &reason, qint64 generation) {
    if (!m_terminating || m_termination != generation)
        return;
    // Moved on before anything shows, so a save that ends while the alert is up finds it stale.
    m_terminating = false;
    // With the first quit numbered 1, this makes 2 and the next quit 3, so a late save or timeout
    // still carrying 1 cannot settle the new quit.
    ++m_termination;
    m_showAlert(QStringLiteral("Your draft could not be saved"),
                QStringLiteral("Velquor will stay open so you can keep or copy your draft. ") + reason,
                QStringLiteral("Keep Open"));
}

} // namespace orvane
