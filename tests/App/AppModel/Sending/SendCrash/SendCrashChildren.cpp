// The runs of one crash-matrix row, each a child process over the row's folder: the first types
// and sends the row's messages and may die at the row's point (by its own hand, or by the
// parent's server); each later run starts over the same files, lets the start-up drain run,
// retries or discards what is left, may die in turn, and reports what it finds.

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
        // post behind the upload until someone moved the clock; then the plan may end the run.
        model->sendStepObserver = [this, killBefore = plan.killBefore,
                                   left = plan.killOccurrence](AppModel::SendStep step) mutable {
            if (step == killBefore && --left == 0)
                std::raise(SIGKILL);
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

    // Types `text` as a user does: a word every tenth of a second, each restarting the draft's
    // pending save; after the first burst a pause long enough for that save; then the last word,
    // whose save comes due just as the message goes and so never runs.
    void type(const QString &text, const std::optional<QString> &file) {
        const QStringList words = SendCrashPlan::typedBeforePause(text).split(u' ');
        for (qsizetype count = 1; count <= words.size(); ++count) {
            model->setDraftText(words.first(count).join(u' '));
            clock.advance(0.1);
        }
        if (file)
            model->setStagedFile(QUrl::fromLocalFile(*file));
        clock.advance(AppModel::kDraftSaveDelaySeconds);
        waitUntil([this] { return model->draftTask && model->draftTask->isFinished(); });
        model->setDraftText(text);
        clock.advance(AppModel::kDraftSaveDelaySeconds);
    }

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

std::optional<ChatMessage> threadRoot(const AppModel &model, const QString &threadID) {
    for (const ChatMessage &message : model.messages()) {
        if (message.threadID == threadID && !message.isThreadReply)
            return message;
    }
    return std::nullopt;
}

QStringList textsOf(const QList<ChatMessage> &messages) {
    QStringList texts;
    for (const ChatMessage &message : messages)
        texts.append(message.text);
    return texts;
}

} // namespace

ORVANE_TEST_CHILD(send_crash_first_run) {
    const QString folder = rowFolder();
    const SendCrashPlan plan = SendCrashPlan::read(folder);
    CrashRun run(folder, plan, Timestamp::systemNow());
    AppModel &model = *run.model;
    runTask(model.start());
    runTask(model.selectConversation(plan.spaceID));
    if (plan.threadID) {
        if (const std::optional<ChatMessage> root = threadRoot(model, *plan.threadID))
            runTask(model.openThread(*root));
    }
    if (model.composeTarget() != plan.target()) {
        QTextStream(stderr) << "no composer for " << plan.target().key() << ": " << model.status() << '\n';
        return 2;
    }
    if (plan.offline) {
        run.reachability->report(Reachability::Status::unsatisfied);
        waitUntil([&model] { return !model.online(); });
    }

    for (const QString &text : plan.texts) {
        run.type(text, plan.file);
        runTask(model.send());
    }
    if (plan.killAtEnd)
        std::raise(SIGKILL);
    return 0;
}

ORVANE_TEST_CHILD(send_crash_later_run) {
    const QString folder = rowFolder();
    const SendCrashPlan plan = SendCrashPlan::read(folder);
    // Later than anything an earlier run's clock reached.
    CrashRun run(folder, plan, Timestamp::systemNow().addingSeconds(3600.0 * plan.run));
    AppModel &model = *run.model;
    runTask(model.start());
    // The drain starts its sends before the start-up returns; it is over once none is in flight
    // and none is left for it.
    waitUntil([&model] {
        return model.inFlightSends().isEmpty() &&
               (!model.account() || model.resendableIntents(*model.account()).isEmpty());
    });

    SendCrashReport report;
    const QList<SendIntent> left = model.pendingOperations();
    for (const SendIntent &intent : left)
        report.leftAfterDrain.append(intent.id().toString(QUuid::WithoutBraces));
    if (plan.killOnTextBack) {
        QObject::connect(&model, &AppModel::draftTextChanged, &model, [&model, &plan] {
            if (plan.texts.contains(model.draftText()))
                std::raise(SIGKILL);
        });
    }
    for (const SendIntent &intent : left)
        runTask(plan.settle == SendCrashPlan::Settle::discard ? model.discard(intent.id()) : model.retry(intent.id()));
    if (plan.killAtEnd)
        std::raise(SIGKILL);

    waitUntil([&model] {
        return !model.busy() && !model.isLoadingConversation() && model.inFlightSends().isEmpty();
    });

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
    report.shown = textsOf(model.messages());
    if (plan.threadID) {
        if (const std::optional<ChatMessage> root = threadRoot(model, *plan.threadID))
            runTask(model.openThread(*root));
        report.shownInThread = textsOf(model.threadMessages());
    }
    QTextStream(stdout) << report.toJson();
    return 0;
}
