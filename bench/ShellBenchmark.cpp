// The shell's work for one change of a 100,000-conversation list (the QA scale fixture): the
// unread count for the launcher, the favourites item of the Conversation menu, and the whole
// window's reaction to the model's change signal. Each should stay well inside a 60 Hz frame.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Conversations/UnreadConversationCount.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/OrvaneApplication.h"
#include "Demo/QAScaleFixture.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Reachability.h"
#include "Platform/SystemEvents.h"
#include "Platform/UrlOpener.h"
#include "Platform/UserDefaults.h"

#include "QAScaleConversations.h"
#include "QtBenchmarkMain.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;

class NoUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &) override { return true; }
};

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    NoUrlOpener urlOpener;
    std::unique_ptr<OrvaneApplication> application;
    QList<Conversation> listA = bench::qaScaleConversations(kConversationCount);
    QList<Conversation> listB;
    qint64 badges = 0;

    Bench() {
        ShellEnvironment environment;
        environment.model.defaults = &defaults;
        environment.model.keychain = std::make_shared<InMemoryKeychain>();
        environment.model.clock = &Clock::system();
        environment.model.http = &HttpClient::shared();
        environment.model.urlOpener = &urlOpener;
        environment.model.bundleIdentifier = QStringLiteral("com.tamsel.orvane");
        environment.model.installedDataDirectory = folder.filePath("installed");
        environment.model.currentDirectory = folder.path();
        environment.model.temporaryDirectory = folder.filePath("tmp");
        environment.model.makeReachability = [] { return std::make_unique<Reachability>(); };
        environment.model.makeSystemEvents = [] { return std::make_unique<SystemEvents>(); };
        environment.trayAvailable = [] { return false; };
        environment.updateDockBadge = [this](qint64) { ++badges; };
        environment.terminate = [] {};
        application = std::make_unique<OrvaneApplication>(std::move(environment));
        // The last conversation is selected and changes its unread mark, the worst case for the
        // favourites lookup and a change of the count every time.
        listB = listA;
        listB.last().unread = !listB.last().unread;
        AppModel &model = application->model();
        model.setAccount(ChatAccount{QStringLiteral("users/1"), QStringLiteral("ann@example.com"),
                                     QStringLiteral("Ann"), std::nullopt});
        model.setConversations(listA);
        model.setSelectedID(listA.last().id);
    }
};

Bench &bench() {
    return bench::sharedFixture<Bench>();
}

// The count made afresh, as after any change of the list but an edit in place.
void BM_UnreadCount(benchmark::State &state) {
    const QList<Conversation> &list = bench().listA;
    const ConversationEdits edits;
    for (auto _ : state) {
        UnreadConversationCount unread;
        benchmark::DoNotOptimize(unread.count(list, edits));
    }
}

// One conversation marked read or unread in place, with the window's answers and the count
// followed from there.
void BM_UnreadCountAfterAnEdit(benchmark::State &state) {
    AppModel &model = bench().application->model();
    UnreadConversationCount unread;
    benchmark::DoNotOptimize(unread.count(model.conversations(), model.conversationEdits));
    const qsizetype last = model.conversations().size() - 1;
    for (auto _ : state) {
        model.editConversation(last, [](Conversation &edited) { edited.unread = !edited.unread; });
        benchmark::DoNotOptimize(unread.count(model.conversations(), model.conversationEdits));
    }
}

void BM_FavoritesItem(benchmark::State &state) {
    const AppModel &model = bench().application->model();
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuCommands::favoriteItem(model));
}

// The model's write with everything the window does in answer: menus, count and launcher.
void BM_ListChangeWithWindow(benchmark::State &state) {
    Bench &shared = bench();
    AppModel &model = shared.application->model();
    bool useB = true;
    for (auto _ : state) {
        model.setConversations(useB ? shared.listB : shared.listA);
        useB = !useB;
    }
    benchmark::DoNotOptimize(shared.badges);
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks<QApplication>(argc, argv, [] {
        benchmark::RegisterBenchmark("shell/unreadCount100k", BM_UnreadCount)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("shell/unreadCountAfterAnEdit100k", BM_UnreadCountAfterAnEdit)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("shell/favoritesItem100k", BM_FavoritesItem)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("shell/listChangeWithWindow100k", BM_ListChangeWithWindow)
            ->Unit(benchmark::kMicrosecond);
    });
}
