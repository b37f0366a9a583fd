// A failed bootstrap: what stays shown, what the user is told, and trying again with back-off.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/AsyncSleep.h"
#include "Platform/Logging.h"

#include <algorithm>

namespace orvane {

// Every kind of failure is handled alike, and nothing already shown is taken back.
QCoro::Task<void> AppModel::bootstrapFailed(QPointer<AppModel> model, std::exception_ptr error, qint64 session) {
    // Logged before the session check, so a failure still leaves a trace when a sign-out has
    // already made it irrelevant to the screen.
    qCCritical(lcRelay, "startup failed before live sync: %s", qUtf8Printable(errors::fullDescription(error)));
    if (!model || !model->isCurrent(session, nullptr))
        co_return;
    // refresh() reads this flag to run a whole bootstrap instead of a plain refresh, and a
    // scheduled retry gives up unless it is still set.
    model->connectFailed = true;
    model->scheduleConnectRetry();
    model->setIssue(errors::userFacingDescription(error));
    model->setStatus(model->m_account ? QStringLiteral("Cached account · reconnect to refresh")
                                      : QStringLiteral("Connection needs attention"));
    // The current selection wins; without one the first listed conversation is opened, and with an
    // empty list nothing is selected.
    std::optional<QString> reselected = model->m_selectedID;
    if (!reselected && !model->m_conversations.isEmpty())
        reselected = model->m_conversations.constFirst().id;
    if (reselected)
        co_await model->selectConversation(*reselected);
}

void AppModel::scheduleConnectRetry() {
    if (m_isDemo || !service)
        return;
    // At most one retry is kept pending: a newer failure replaces the wait of the one before.
    if (connectRetryTask)
        connectRetryTask->cancel();
    const qint64 session = sessionVersion;
    const double delay = connectRetryDelay;
    // This retry waits the delay read above; the doubled value is for the next failure. A delay of
    // 4 waits 4 and leaves 8, or the cap if that is smaller. refresh() sets it back to the initial
    // value.
    connectRetryDelay = std::min(2 * delay, kLongestConnectRetryDelay);
    connectRetryTask = TaskHandle::start([model = QPointer<AppModel>(this), delay, session](CancelToken token) {
        return runConnectRetry(model, delay, session, token);
    });
}

QCoro::Task<void> AppModel::runConnectRetry(QPointer<AppModel> model, double delay, qint64 session,
                                            CancelToken token) {
    if (!model)
        co_return;
    co_await sleepFor(delay, token, *model->m_environment.clock);
    // The state may have changed during the sleep, so everything is checked again. A retry dropped
    // here schedules no successor; when the network is what was missing, onlineStateChanged()
    // takes over once it returns.
    if (!model || token.isCancelled() || model->m_signingOut || model->sessionVersion != session
        || !model->connectFailed || model->m_busy || !model->m_online)
        co_return;
    co_await model->bootstrap();
}

} // namespace orvane
