// The demo workspace and the QA back ends: a session without an account or a network.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"

#include "Demo/DemoChatService.h"
#include "Demo/QAScaleAnchor.h"
#include "Demo/QAScaleConfiguration.h"
#include "Demo/QAScenarioChatService.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"

#include <qcoro/qcorofuture.h>

#include <exception>
#include <optional>

namespace orvane {

namespace {

constexpr qint64 kQAScaleMessageLimit = 100'000;

QCoro::Task<std::optional<QAScaleFixture>> generateKeepingFailure(QAScaleConfiguration configuration, Timestamp now,
                                                                  std::exception_ptr &failure) {
    try {
        co_return co_await QAScaleFixture::generate(std::move(configuration), kQAScaleMessageLimit, now,
                                                    CancelToken::none());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}

// Makes the fixture on the calling thread. The generator never suspends, so waiting for it runs
// it through; but QCoro::waitFor drops a coroutine's exception and then waits for ever, so the
// failure is carried past it and thrown here.
QAScaleFixture generateHere(QAScaleConfiguration configuration, Timestamp now) {
    std::exception_ptr failure;
    std::optional<QAScaleFixture> fixture = QCoro::waitFor(generateKeepingFailure(std::move(configuration), now, failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*fixture);
}

} // namespace

QCoro::Task<void> AppModel::startDemo() {
    if (m_signingOut)
        co_return;
    setIsDemo(true);
    setOnline(true);
    Clock &clock = *m_environment.clock;
    auto demo = std::make_shared<DemoChatService>(clock);

    const QPointer<AppModel> model(this);
    const bool qa = isIsolatedQA();
    const std::optional<QString> scalePath = qaScalePath();
    std::optional<CachedStart> cachedStart;
    if (scalePath) {
        // Made away from the main thread: a workspace of 100,000 conversations takes long enough
        // to freeze the window.
        // The QA cache's own folder keeps the time of the launch that seeded it, so that a later
        // launch makes the same rows and the seeding finds them stored.
        auto make = [path = *scalePath, directory = qaDirectory(), now = clock.wallNow()] {
            QAScaleConfiguration configuration = QAScaleConfiguration::load(QUrl::fromLocalFile(path));
            const Timestamp anchor = QAScaleAnchor::resolve(directory, configuration, kQAScaleMessageLimit, now);
            return generateHere(std::move(configuration), anchor);
        };
        QFuture<QAScaleFixture> making = inBackground(std::move(make));
        // Meanwhile what an earlier launch left in the QA cache is shown, as a user's cache would be.
        const qint64 session = sessionVersion;
        std::exception_ptr cacheFailure;
        try {
            cachedStart = co_await showCachedStart(demo->demoAccount(), qaDirectory(), qaEndToEndCacheKey());
        } catch (...) {
            cacheFailure = std::current_exception();
        }
        if (cacheFailure)
            qCWarning(lcGeneral) << "QA cache not shown before its fixture:" << errors::fullDescription(cacheFailure);
        std::optional<QAScaleFixture> fixture;
        try {
            fixture = co_await making;
        } catch (const std::exception &error) {
            qCWarning(lcGeneral) << "QA scale fixture not loaded:" << error.what();
        }
        // A sign-out during these waits ends this start: nothing of it may come back.
        if (!model || !model->isCurrent(session, nullptr))
            co_return;
        if (!fixture) {
            model->setIssue(QStringLiteral("The synthetic QA fixture could not be loaded."));
            model->setStatus(QStringLiteral("QA setup failed"));
            co_return;
        }
        model->qaSeed = QAScaleSeed::of(*fixture);
        demo = std::make_shared<DemoChatService>(std::move(fixture->conversations), std::move(fixture->messages), clock);
    }

    if (qa && model->m_environment.launch.hasSwitch(QStringLiteral("--qa-production-latency"))) {
        // Braced lists stay in named variables in coroutines: GCC 12 miscompiles them as temporaries.
        const QList<double> messageDelays{1.2, 0.3, 0.8};
        QAScenarioChatService::Configuration configuration;
        configuration.messageDelaySequence = messageDelays;
        configuration.syntheticMeeting = false;
        model->service = std::make_shared<QAScenarioChatService>(demo, configuration, clock);
    } else {
        model->service = demo;
    }
    co_await model->bootstrap(std::move(cachedStart));
}

} // namespace orvane
