// The two runs of one crash-matrix row, each a child process over the row's folder: the first
// sends one message and dies at the row's point (by its own hand, or by the parent's server); the
// second starts over the same files, lets the start-up drain run, retries what is left and
// reports what it finds.

#include "SendCrashPlan.h"
#include "App/AppModel/SessionTestSupport.h"

#include "Google/GoogleChatService.h"
#include "Platform/HttpClient.h"
#include "Store/CacheDatabase.h"
#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// The model as the application builds it, over the row's folder, reaching only the parent's fake
// Google. The keychain lives in memory, so each run lays out what the last one kept there: the
// sign-in and the cache's key.
class CrashRun {
public:
    CrashRun(const QString &folder, const SendCrashPlan &plan, Timestamp wallStart)
        : clock(wallStart), m_defaults(folder + QStringLiteral("/settings.json")),
          m_network(QSslCertificate(plan.authority, QSsl::Pem)) {
        for (const QString &host : {plan.endpoints.chatAPI, plan.endpoints.peopleAPI, plan.endpoints.meetAPI})
            m_network.route(host, plan.port);
        storedSignInItem(m_keychain).write(signedInState().archive());
        KeychainItem(CacheDatabase::keychainService(), CacheDatabase::hashAccount(plan.accountID), m_keychain)
            .write(QByteArray(32, 'c'));

        AppModelEnvironment environment = fakeModelEnvironment(
            folder, {m_defaults, m_keychain, clock, m_http, m_urlOpener, m_themes, m_avatars, reachability, m_systemEvents});
        environment.googleEndpoints = plan.endpoints;
        model = std::make_unique<AppModel>(environment);
        // Each step moves time on by the client's pacing of writes, which would otherwise hold the
        // post behind the upload until someone moved the clock.
        model->sendStepObserver = [this](AppModel::SendStep) {
            clock.advance(GoogleChatService::kWritePacingInterval);
        };
    }

    // The model's cancelled requests end through the event loop, while the network is still there.
    ~CrashRun() {
        model.reset();
        runPendingEvents();
    }
    CrashRun(const CrashRun &) = delete;
    CrashRun &operator=(const CrashRun &) = delete;

    VirtualClock clock;
    FakeReachability *reachability = nullptr;

private:
    UserDefaults m_defaults;
    std::shared_ptr<InMemoryKeychain> m_keychain = std::make_shared<InMemoryKeychain>();
    TestNetwork m_network;
    HttpClient m_http{&m_network};
    RecordingUrlOpener m_urlOpener;
    RecordingThemeManager m_themes;
    RecordingAvatarPhotoCache m_avatars;
    FakeSystemEvents *m_systemEvents = nullptr;

public:
    // Last, so that it goes first.
    std::unique_ptr<AppModel> model;
};

QString rowFolder() {
    return QCoreApplication::arguments().constLast();
}

} // namespace

ORVANE_TEST_CHILD(send_crash_first_run) {
    const QString folder = rowFolder();
    const SendCrashPlan plan = SendCrashPlan::read(folder);
    CrashRun run(folder, plan, Timestamp::systemNow());
    AppModel &model = *run.model;
    runTask(model.start());
    runTask(model.selectConversation(plan.spaceID));
    if (model.composeTarget() != plan.target()) {
        QTextStream(stderr) << "no composer for " << plan.spaceID << ": " << model.status() << '\n';
        return 2;
    }
    if (plan.offline) {
        run.reachability->report(Reachability::Status::unsatisfied);
        waitUntil([&model] { return !model.online(); });
    }

    model.setDraftText(plan.text);
    if (plan.file)
        model.setStagedFile(QUrl::fromLocalFile(*plan.file));
    runTask(model.saveDraftNow());
    // A last keystroke: its debounced save comes due just as the message goes.
    model.setDraftText(plan.text);
    run.clock.advance(1);
    const auto pacing = model.sendStepObserver;
    model.sendStepObserver = [&plan, pacing](AppModel::SendStep step) {
        if (step == plan.killBefore)
            std::raise(SIGKILL);
        pacing(step);
    };
    runTask(model.send());
    if (plan.killAfterSend)
        std::raise(SIGKILL);
    return 0;
}

ORVANE_TEST_CHILD(send_crash_second_run) {
    const QString folder = rowFolder();
    const SendCrashPlan plan = SendCrashPlan::read(folder);
    // Later than anything the first run's clock reached.
    CrashRun run(folder, plan, Timestamp::systemNow().addingSeconds(3600));
    AppModel &model = *run.model;
    runTask(model.start());
    // The drain starts its sends before the start-up returns; it is over once none is in flight.
    waitUntil([&model] { return model.inFlightSends().isEmpty(); });

    SendCrashReport report;
    const QList<SendIntent> left = model.pendingOperations();
    for (const SendIntent &intent : left)
        report.leftAfterDrain.append(intent.id().toString(QUuid::WithoutBraces));
    for (const SendIntent &intent : left)
        runTask(model.retry(intent.id()));

    waitUntil([&model] { return !model.busy() && !model.isLoadingConversation(); });

    const std::shared_ptr<EncryptedRepository> cache = model.repository;
    for (const SendIntent &intent : runTask(cache->sendIntents())) {
        if (intent.state != SendIntent::State::confirmed)
            report.pending.append(intent.text());
    }
    if (const std::optional<ChatDraft> draft = runTask(cache->draft(plan.target()))) {
        report.draftText = draft->text;
        if (draft->fileURL)
            report.draftFile = draft->fileURL->toLocalFile();
    }
    for (const ChatMessage &message : model.messages())
        report.shown.append(message.text);
    QTextStream(stdout) << report.toJson();
    return 0;
}
