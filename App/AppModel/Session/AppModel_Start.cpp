// Start-up: the model comes to life once, watches the network and the system, and chooses its
// back end.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/Logging.h"
#include "Platform/SystemEvents.h"

namespace orvane {

QCoro::Task<void> AppModel::start() {
    // The flag is set before the first suspension, so a second call made while this one still
    // waits returns at once instead of connecting the signals twice.
    if (started)
        co_return;
    started = true;
    using Path = StartChoice::Path;
    // A choice made beforehand is taken out and used once; chooseStart() runs only when
    // m_startChoice is empty.
    const StartChoice choice = m_startChoice ? *std::exchange(m_startChoice, std::nullopt) : chooseStart();
    if (choice.path == Path::qaStopped) {
        setIssue(QStringLiteral(
            "Private QA configuration is missing. Launch from the project directory with Config/TestSpace.json."));
        setStatus(QStringLiteral("QA stopped before sign-in"));
        co_return;
    }

    // connect's context object covers only the delivery of the signal. The detached task can still
    // be running when the model is gone, so it holds this weak pointer and checks it first.
    const QPointer<AppModel> model(this);
    connect(network.get(), &Reachability::pathUpdated, this, [model](Reachability::Status status) {
        TaskHandle::start([model, status](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->pathDidUpdate(status);
        }).detach();
    });
    // Connected before it starts, so that no status reported on starting is missed; systemEvents
    // below keeps the same order.
    network->start();
    connect(systemEvents.get(), &SystemEvents::didWake, this, &AppModel::systemDidWake);
    connect(systemEvents.get(), &SystemEvents::willTerminate, this, &AppModel::applicationWillTerminate);
    systemEvents->start();

    if (choice.path == Path::demo) {
        co_await startDemo();
        co_return;
    }
    if (choice.path == Path::restoreFailed) {
        setIssue(errors::userFacingDescription(choice.restoreFailure));
        setStatus(QStringLiteral("Sign in to connect"));
        co_return;
    }
    if (choice.path == Path::signedOut) {
        setStatus(QStringLiteral("Ready when you are"));
        co_return;
    }

    // The last account's cache, and the conversation left open there, are shown before any
    // request; a damaged cache never blocks sign-in.
    std::optional<CachedStart> cachedStart;
    if (const std::optional<ChatAccount> &cached = choice.cachedAccount) {
        const qint64 session = sessionVersion;
        std::exception_ptr cacheFailure;
        // A failure is only kept here: the check on model and session comes first, then it is
        // logged and start-up goes on with cachedStart empty.
        try {
            cachedStart = co_await showCachedStart(*cached, std::nullopt, std::nullopt);
        } catch (...) {
            cacheFailure = std::current_exception();
        }
        // The model may have been destroyed or its session changed during the wait, so from here
        // on its members are reached through the pointer.
        if (!model || !model->isCurrent(session, nullptr))
            co_return;
        if (cacheFailure)
            qCCritical(lcRelay, "cached startup skipped: %s", qUtf8Printable(errors::fullDescription(cacheFailure)));
    }

    model->service = model->makeGoogleService();
    co_await model->bootstrap(std::move(cachedStart));
}

} // namespace orvane
