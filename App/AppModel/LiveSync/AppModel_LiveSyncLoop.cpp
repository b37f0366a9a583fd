// The live sync loop: keeps the relay device ready, polls, applies each batch, stores the cursor,
// paces itself and backs off. Its pauses run on boot time, so one whose end came while the machine
// was suspended ends at resume, and a wall clock set back never stretches them.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/BootClock.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Relay/RelayClient.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

constexpr double kOfflinePause = 30;
constexpr double kMorePause = 0.1;
constexpr double kActiveBatchSpacing = 2;
constexpr double kInactiveBatchSpacing = 10;
constexpr double kSpacingStep = 0.5;
constexpr double kPreparationRetry = 600;
constexpr double kInvitePause = 1800;
constexpr double kShortestBackOff = 10;
constexpr double kLongestBackOff = 120;
constexpr double kLongestCursorRejectedDelay = 300;
const QString kSubscriptionEventPrefix = QStringLiteral("google.workspace.events.subscription.");

QString reconnectingStatus() {
    return QStringLiteral("Live sync reconnecting · selected conversation still refreshes");
}

bool isRelayError(const std::exception_ptr &error, RelayClientError::Case errorCase) {
    try {
        std::rethrow_exception(error);
    } catch (const RelayClientError &relayError) {
        return relayError.errorCase() == errorCase;
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// What the loop carries from one cycle to the next.
struct LoopState {
    QPointer<AppModel> model;
    qint64 session = 0;
    std::shared_ptr<EncryptedRepository> repository;
    std::shared_ptr<RelayClient> relay;
    CancelToken token;
    Clock &clock;
    BootClock &boot;
    // Boot time from which the next cycle prepares before it polls.
    double nextPrepare = -std::numeric_limits<double>::infinity();
    bool revalidate = false;
    // The pause before this cycle; none after the post-batch wait.
    std::optional<double> lastPause = 5;
    bool lastPreparationFailed = false;

    [[nodiscard]] bool isCurrent() const { return model && model->isCurrent(session, repository); }
    [[nodiscard]] bool goesOn() const { return isCurrent() && !token.isCancelled(); }

    // False once the loop was cancelled during the pause.
    QCoro::Task<bool> pause(double seconds) {
        try {
            co_await boot.sleepCountingSuspend(seconds, token);
        } catch (const CancellationError &) {
            co_return false;
        }
        lastPause = seconds;
        co_return true;
    }

    [[nodiscard]] double backOff() const {
        return lastPause ? std::clamp(2 * *lastPause, kShortestBackOff, kLongestBackOff) : kShortestBackOff;
    }

    // Whether the subscription may have lapsed unseen: the last preparation failed, and the stored
    // subscription's expiry has passed or none is stored.
    [[nodiscard]] bool subscriptionMayHaveLapsed() const {
        if (!lastPreparationFailed)
            return false;
        const std::optional<QString> &subject = relay->currentSubject();
        if (!subject || !relay->device().accounts.contains(*subject))
            return true;
        const std::optional<Timestamp> expiry = relay->device().accounts.value(*subject).subscriptionExpiresAt;
        return !expiry || *expiry <= clock.wallNow();
    }
};

enum class Next { cycle, end };

// Prepares the device when due. Ends the loop when the relay client stopped or the run went stale.
QCoro::Task<Next> prepareIfDue(LoopState &loop) {
    if (loop.boot.bootNow() < loop.nextPrepare)
        co_return Next::cycle;
    std::exception_ptr failure;
    bool eventsMayBeMissed = false;
    try {
        eventsMayBeMissed = co_await loop.relay->prepare(loop.revalidate, loop.token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!loop.goesOn() || (failure && isCancellation(failure)))
        co_return Next::end;
    if (failure && isRelayError(failure, RelayClientError::Case::stopped)) {
        qCCritical(lcRelay, "live sync stopped by relay client");
        co_return Next::end;
    }
    if (failure) {
        // Polling goes on; a renewal failing for good must not stay unseen while the
        // subscription runs out.
        qCCritical(lcRelay, "prepare failed: %s", qUtf8Printable(errors::fullDescription(failure)));
        loop.nextPrepare = loop.boot.bootNow() + kPreparationRetry;
        loop.lastPreparationFailed = true;
        co_return Next::cycle;
    }
    if (eventsMayBeMissed)
        loop.model->missedEventsPending = true;
    loop.revalidate = false;
    loop.lastPreparationFailed = false;
    co_return Next::cycle;
}

// Cursor, poll, batch, cursor save and the report of success. Throws what failed.
QCoro::Task<Next> pollAndApply(LoopState &loop) {
    const QString key = loop.relay->deviceID();
    const qint64 stored = co_await loop.repository->relayCursor(key);
    if (!loop.goesOn())
        co_return Next::end;
    const double pollStart = loop.boot.bootNow();
    const RelayBatch batch = co_await loop.relay->poll(stored, loop.token);
    if (!loop.goesOn())
        co_return Next::end;

    const double applyStart = loop.boot.bootNow();
    co_await loop.model->applyRelayBatch(batch, loop.repository, loop.session);
    qCInfo(lcRelay, "batch: %ld events more=%s gap=%s poll %.1fs apply %.1fs", long(batch.events.size()),
           batch.more ? "true" : "false", batch.gap ? "true" : "false", applyStart - pollStart,
           loop.boot.bootNow() - applyStart);
    for (const RelayEvent &event : batch.events) {
        if (event.type.startsWith(kSubscriptionEventPrefix)) {
            loop.nextPrepare = -std::numeric_limits<double>::infinity();
            loop.revalidate = true;
        }
    }
    if (!loop.isCurrent())
        co_return Next::end;
    if (batch.cursor != stored) {
        co_await loop.repository->saveRelayCursor(batch.cursor, key);
        // A session that moved on during the save keeps its own status.
        if (!loop.isCurrent())
            co_return Next::end;
    }

    AppModel &model = *loop.model;
    const bool lapsed = loop.subscriptionMayHaveLapsed();
    model.relayHealthy = !lapsed;
    model.cursorRejectedDelay = AppModel::kInitialConnectRetryDelay;
    model.relayInviteNotice.reset();
    model.relayOutageStatus = lapsed ? std::optional(reconnectingStatus()) : std::nullopt;
    model.setStatus(lapsed ? reconnectingStatus() : QStringLiteral("Up to date · live sync"));

    if (batch.more)
        co_return co_await loop.pause(kMorePause) ? Next::cycle : Next::end;
    // Tested right after the batch, and every half second, so that activating the application
    // shortens the wait.
    const double waitStart = loop.boot.bootNow();
    for (;;) {
        if (!loop.model)
            co_return Next::end;
        const double spacing = loop.model->isApplicationActive() ? kActiveBatchSpacing : kInactiveBatchSpacing;
        if (loop.boot.bootNow() - waitStart >= spacing)
            break;
        try {
            co_await loop.boot.sleepCountingSuspend(kSpacingStep, loop.token);
        } catch (const CancellationError &) {
            co_return Next::end;
        }
    }
    loop.lastPause.reset();
    co_return Next::cycle;
}

QCoro::Task<Next> handleFailure(LoopState &loop, std::exception_ptr failure) {
    // A replaced or cancelled run leaves the status to the one that replaced it.
    if (!loop.goesOn())
        co_return Next::end;
    AppModel &model = *loop.model;
    if (isRelayError(failure, RelayClientError::Case::notInvited)) {
        model.relayHealthy = false;
        const QString notice = QStringLiteral("Live updates are invite-only. Ask Ostrel to add ")
                               + (model.account() ? model.account()->email : QStringLiteral("your account"))
                               + QStringLiteral(".");
        model.relayInviteNotice = notice;
        model.relayOutageStatus.reset();
        model.setStatus(notice);
        loop.nextPrepare = loop.boot.bootNow() + kInvitePause;
        co_return co_await loop.pause(kInvitePause) ? Next::cycle : Next::end;
    }
    if (isRelayError(failure, RelayClientError::Case::cursorRejected)) {
        try {
            co_await loop.relay->logout(false, loop.token);
        } catch (...) {
            // A new enrolment follows whatever the logout did.
        }
        if (!loop.isCurrent())
            co_return Next::end;
        loop.model->missedEventsPending = true;
        const double delay = loop.model->cursorRejectedDelay;
        loop.model->cursorRejectedDelay = std::min(2 * delay, kLongestCursorRejectedDelay);
        qCCritical(lcRelay, "cursor rejected; re-enrolling in %.0fs", delay);
        if (!co_await loop.pause(delay) || !loop.goesOn())
            co_return Next::end;
        loop.model->startLiveSync();
        co_return Next::end;
    }
    qCCritical(lcRelay, "poll failed: %s", qUtf8Printable(errors::fullDescription(failure)));
    model.relayHealthy = false;
    // The relay now says something else than that the account is not invited.
    model.relayInviteNotice.reset();
    model.relayOutageStatus = isRelayError(failure, RelayClientError::Case::ambiguousEnrollment)
                                  ? QStringLiteral("Live sync needs attention · subscription enrollment is unconfirmed")
                                  : reconnectingStatus();
    model.setStatus(*model.relayOutageStatus);
    co_return co_await loop.pause(loop.backOff()) ? Next::cycle : Next::end;
}

} // namespace

QCoro::Task<void> AppModel::runLiveSync(QPointer<AppModel> model, qint64 session,
                                        std::shared_ptr<EncryptedRepository> repository,
                                        std::shared_ptr<RelayClient> relay, CancelToken token) {
    if (!model)
        co_return;
    BootClock *boot = model->m_environment.bootClock;
    LoopState loop{model,
                   session,
                   std::move(repository),
                   std::move(relay),
                   std::move(token),
                   *model->m_environment.clock,
                   boot ? *boot : BootClock::system()};
    qCInfo(lcRelay, "live sync started");
    while (loop.goesOn()) {
        if (!loop.model->m_online) {
            qCInfo(lcRelay, "offline; live sync waiting");
            if (!co_await loop.pause(kOfflinePause))
                break;
            continue;
        }
        if (co_await prepareIfDue(loop) == Next::end)
            break;
        std::exception_ptr failure;
        Next next = Next::cycle;
        try {
            next = co_await pollAndApply(loop);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            next = co_await handleFailure(loop, failure);
        if (next == Next::end)
            break;
    }
    qCInfo(lcRelay, "live sync loop ended");
}

} // namespace orvane
