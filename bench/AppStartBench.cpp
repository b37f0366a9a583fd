// The app's start on real SQLCipher files: a restored sign-in until the cached account's list and
// unsent messages are shown (1,000 conversations, 50 send intents), one opening of an account's
// cache (its key derivation included), the demo until its status line, and the QA scale start
// until its bootstrap returned. The QA start seeds the cache with two awaited write transactions
// per conversation, so its time grows with the conversations and the disk's commit time: 1,000
// conversations keep the run short, the 100,000 of the QA scale take about a hundred times as
// long. Google is unreachable here: the restored start is timed only up to its first request.
#include "App/AppModel/AppModel.h"
#include "Auth/AuthState.h"
#include "Auth/KeychainCredentialStore.h"
#include "Chat/KeychainItem.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace orvane;

namespace {

constexpr int kCachedConversations = 1'000;
constexpr int kCachedIntents = 50;
constexpr int kQAScaleConversations = 1'000;

// Builds a sign-in without any network: a made-up code exchange in which only the access token and
// the grant type are filled in.
AuthState signedIn() {
    const AuthorizationRequest request = AuthorizationRequest::make(
        QUrl("https://accounts.google.com/o/oauth2/v2/auth"), QUrl("https://oauth2.googleapis.com/token"),
        QStringLiteral("client-1"), std::nullopt, {QStringLiteral("openid")}, QUrl("http://127.0.0.1:1/"),
        QStringLiteral("code"), {});
    TokenResponse tokens;
    tokens.accessToken = QStringLiteral("ya29.bench");
    tokens.grantType = QStringLiteral("authorization_code");
    return AuthState::fromCodeExchange(AuthorizationResponse{request, QStringLiteral("code"), std::nullopt}, tokens);
}

// SetIterationTime() expects seconds: 2,500,000 ns become 0.0025.
double secondsSince(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

// A stored sign-in and the last account with its cache, as the previous run left them.
struct CachedAccount {
    // Declared first, because the members below take their paths from it; it is also destroyed
    // last, so the files are deleted after their users are gone.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    // One keychain for the whole fixture: the cache and the models are all given this one, so a
    // reopened cache meets the same stored items as the run that filled it.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    const ChatAccount account{QStringLiteral("users/bench"), QStringLiteral("bench@example.com"),
                              QStringLiteral("Bench"), std::nullopt};

    // Fills the cache first, then stores the account and the sign-in that lead a later start to
    // it. Each write is waited for, so the fixture is complete when the constructor returns.
    CachedAccount() {
        const auto cache = openCache();
        QList<Conversation> conversations;
        for (int i = 0; i < kCachedConversations; ++i) {
            // The kinds cycle through three values and the timestamps rise by one, so no two
            // conversations share a time. The flag set by i % 7 is true for 143 of the 1,000 (0,
            // 7, and so on up to 994).
            conversations.append(Conversation(QStringLiteral("spaces/AAAA%1").arg(i), QStringLiteral("Conversation %1").arg(i),
                                              Conversation::Kind(i % 3), QStringLiteral("Last message %1").arg(i),
                                              Timestamp{700'000'000.0 + i}, i % 7 == 0, false, 3, false, std::nullopt));
        }
        QCoro::waitFor(cache->saveConversations(conversations));
        for (int i = 0; i < kCachedIntents; ++i) {
            // One intent for each of the first 50 conversations. They are saved as failed, so none
            // of them counts as a send in progress.
            const SendIntent intent(QUuid::createUuid(),
                                    ComposeTarget{account.id, conversations.at(i).id, std::nullopt},
                                    QStringLiteral("Queued %1").arg(i), std::nullopt, std::nullopt,
                                    Timestamp{700'000'000.0 + i}, std::nullopt, SendIntent::State::failed);
            QCoro::waitFor(cache->updateSendIntent(intent));
        }
        // A short-lived model writes the account, so it is stored the way the app itself stores
        // it.
        AppModel(environment()).storeCachedAccount(account);
        // Uses the credential store's own service and account names; under other names the entry
        // would not be the one that store uses.
        KeychainItem(QString::fromLatin1(KeychainCredentialStore::kService),
                     QString::fromLatin1(KeychainCredentialStore::kAccount), keychain)
            .write(signedIn().archive());
    }

    // Opens the cache by the same account, folder and keychain each time. The folder has to be the
    // one the model reads as well, or the restored start would not find the 1,000 conversations.
    std::shared_ptr<EncryptedRepository> openCache() const {
        EncryptedRepository::Environment cacheEnvironment;
        cacheEnvironment.keychain = keychain;
        return std::make_shared<EncryptedRepository>(account.id, folder.filePath("accounts"), std::nullopt,
                                                     cacheEnvironment);
    }

    // Built anew for every model, over the same folder, settings and keychain, so each start meets
    // the state the constructor left.
    AppModelEnvironment environment() {
        AppModelEnvironment environment = bench::modelEnvironment(folder.path(), defaults, urlOpener, keychain);
        // Refused at once on this machine: no request leaves it.
        environment.googleEndpoints.chatAPI = QStringLiteral("127.0.0.1");
        environment.googleEndpoints.peopleAPI = QStringLiteral("127.0.0.1");
        environment.googleEndpoints.meetAPI = QStringLiteral("127.0.0.1");
        return environment;
    }
};

// Built on the first call and then shared by both benchmarks that use it. They call it before
// their loops, so filling the cache is not part of any measured time.
CachedAccount &cachedAccount() {
    static CachedAccount shared;
    return shared;
}

void restoredStartUntilTheCachedListIsShown(benchmark::State &state) {
    CachedAccount &fixture = cachedAccount();
    for (auto _ : state) {
        AppModel model(fixture.environment());
        QElapsedTimer timer;
        std::optional<double> shown;
        // Keeps only the first signal's time; later changes must not overwrite it. start() goes on
        // working after that signal, so the time of its return would be too long.
        QObject::connect(&model, &AppModel::pendingOperationsChanged, &model, [&] {
            if (!shown)
                shown = secondsSince(timer);
        });
        timer.start();
        QCoro::waitFor(model.start());
        // The signal alone does not prove that the list arrived, so the count is checked too.
        // SkipWithError() does not leave the function, hence the return.
        if (!shown || model.conversations().size() < kCachedConversations) {
            state.SkipWithError("the cached list was not shown");
            return;
        }
        state.SetIterationTime(*shown);
    }
}

void openingAnAccountsCache(benchmark::State &state) {
    CachedAccount &fixture = cachedAccount();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto cache = fixture.openCache();
        // Read while the cache is still open: closing it at the end of the iteration is not
        // counted.
        state.SetIterationTime(secondsSince(timer));
    }
}

void demoUntilItsStatusLine(benchmark::State &state) {
    for (auto _ : state) {
        // A new folder for each iteration, so no demo start finds what an earlier one stored.
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath("settings.json"));
        bench::NoUrlOpener urlOpener;
        AppModel model(bench::modelEnvironment(folder.path(), defaults, urlOpener));
        QElapsedTimer timer;
        std::optional<double> shown;
        QObject::connect(&model, &AppModel::statusChanged, &model, [&] {
            // Other status texts are passed over. The comparison depends on the app's wording: if
            // that line begins differently, the benchmark reports an error instead of a time.
            if (!shown && model.status().startsWith(QStringLiteral("Demo workspace")))
                shown = secondsSince(timer);
        });
        timer.start();
        QCoro::waitFor(model.startDemo());
        if (!shown) {
            state.SkipWithError("the demo did not come up");
            return;
        }
        state.SetIterationTime(*shown);
    }
}

void qaScaleStart(benchmark::State &state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath("settings.json"));
        bench::NoUrlOpener urlOpener;
        const QString configuration = folder.filePath("scale.json");
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly))
            return state.SkipWithError("no configuration file");
        // arg() replaces both places marked %1, so the conversation count and the message count
        // are each 1,000.
        file.write(QStringLiteral(R"({"conversationCount": %1, "conversationKinds": {}, "benchmarkMessageCount": %1,
            "largestObservedConversationMessageCount": 0, "cachedConversationMessageCountsAscending": [],
            "sampledConversationMessageCountsAscending": []})")
                       .arg(kQAScaleConversations)
                       .toUtf8());
        // Closing writes out what is still buffered, so the model finds the whole file.
        file.close();
        AppModelEnvironment environment = bench::modelEnvironment(folder.path(), defaults, urlOpener);
        environment.bundleIdentifier = QStringLiteral("com.tamsel.orvane.qa");
        // The switch and the variables are handed over as values; the benchmark's own command line
        // and environment stay untouched.
        environment.launch = LaunchEnvironment({QStringLiteral("--qa-scale")},
                                               {{QStringLiteral("ORVANE_SCALE_PATH"), configuration},
                                                {QStringLiteral("ORVANE_QA_DIRECTORY"), folder.filePath("qa")}});
        AppModel model(environment);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(model.startDemo());
        // The count must match exactly, since a different workspace could also come up without a
        // failed connection. Here the time runs until startDemo() returns, not until a signal.
        if (model.conversations().size() != kQAScaleConversations || model.connectFailed) {
            state.SkipWithError("the QA workspace did not come up");
            return;
        }
        state.SetIterationTime(secondsSince(timer));
    }
}

// Every benchmark here reports its own time with SetIterationTime(), so each is registered for
// manual timing; otherwise creating folders and models would count. The "1k" in two names is plain
// text and has to be changed along with the constants.
void registerStarts() {
    timeSingleRunsManually(benchmark::RegisterBenchmark("restoredStartUntilCachedList1k", restoredStartUntilTheCachedListIsShown), 10);
    timeSingleRunsManually(benchmark::RegisterBenchmark("accountCacheOpen", openingAnAccountsCache), 10);
    timeSingleRunsManually(benchmark::RegisterBenchmark("demoUntilStatusLine", demoUntilItsStatusLine), 5);
    timeSingleRunsManually(benchmark::RegisterBenchmark("qaScaleStart1k", qaScaleStart), 1);
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, registerStarts);
}
