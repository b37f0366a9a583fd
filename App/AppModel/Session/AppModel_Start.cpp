// Start-up: the model comes to life once, watches the network and the system, and chooses its
// back end.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Auth/AuthService.h"
#include "Platform/Logging.h"
#include "Platform/SystemEvents.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> AppModel::start() {
    if (started)
        co_return;
    started = true;
    if (m_environment.launch.hasSwitch(QStringLiteral("--qa-space")) && !qaSpaceID()) {
        setIssue(QStringLiteral(
            "Private QA configuration is missing. Launch from the project directory with Config/TestSpace.json."));
        setStatus(QStringLiteral("QA stopped before sign-in"));
        co_return;
    }

    const QPointer<AppModel> model(this);
    connect(network.get(), &Reachability::pathUpdated, this, [model](Reachability::Status status) {
        TaskHandle::start([model, status](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->pathDidUpdate(status);
        }).detach();
    });
    network->start();
    connect(systemEvents.get(), &SystemEvents::didWake, this, &AppModel::systemDidWake);
    connect(systemEvents.get(), &SystemEvents::willTerminate, this, &AppModel::applicationWillTerminate);
    systemEvents->start();

    if (isIsolatedQA() || m_environment.launch.hasSwitch(QStringLiteral("--demo"))) {
        co_await startDemo();
        co_return;
    }

    bool restored = false;
    std::exception_ptr restoreFailure;
    try {
        restored = auth->restoreSession();
    } catch (...) {
        restoreFailure = std::current_exception();
    }
    if (restoreFailure) {
        setIssue(errors::userFacingDescription(restoreFailure));
        setStatus(QStringLiteral("Sign in to connect"));
        co_return;
    }
    if (!restored) {
        setStatus(QStringLiteral("Ready when you are"));
        co_return;
    }

    // The last account's cache is shown before any request; a damaged one never blocks sign-in.
    if (const std::optional<ChatAccount> cached = loadCachedAccount()) {
        // A sign-out or sign-in during these waits owns what follows: this account's cache must
        // not be put back.
        const qint64 session = sessionVersion;
        setAccount(*cached);
        std::exception_ptr cacheFailure;
        try {
            const std::shared_ptr<EncryptedRepository> cache = co_await openCache(cached->id, std::nullopt, std::nullopt);
            if (!model || !model->isCurrent(session, nullptr))
                co_return;
            model->repository = cache;
            const QHash<QString, Timestamp> markers = co_await cache->localReadMarkers();
            const QList<Conversation> conversations = co_await cache->conversations();
            if (!model || !model->isCurrent(session, cache))
                co_return;
            model->mergeCachedConversations(conversations, markers);
            // Read again: the waits may have seen the cache replaced.
            const std::shared_ptr<EncryptedRepository> current = model->repository;
            QList<SendIntent> intents;
            if (current)
                intents = co_await current->sendIntents();
            if (!model || !model->isCurrent(session, current))
                co_return;
            model->showStoredSendIntents(intents);
        } catch (...) {
            cacheFailure = std::current_exception();
        }
        if (!model || !model->isCurrent(session, nullptr))
            co_return;
        if (cacheFailure)
            qCCritical(lcRelay, "cached startup skipped: %s", qUtf8Printable(errors::fullDescription(cacheFailure)));
    }

    model->service = model->makeGoogleService();
    co_await model->bootstrap();
}

} // namespace orvane
