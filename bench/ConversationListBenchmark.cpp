// The conversation list's main-thread work on the QA scale fixture's 100,000 conversations:
// showing the cached list, applying and merging a full fetch against a full held list, the
// sidebar order with one step to the next unread conversation, a favourite toggle, and the sorts
// of name resolution and the metadata sweep. Each repetition times one call; the goal is a 95th
// percentile inside one 60 Hz frame (16 ms). The full list refresh and the start-up against a real
// cache are timed whole, with their longest main-thread stall beside them: that stall is what
// must fit in a frame. So are the background passes over the whole list, against a real cache in
// a folder in memory, a Google that answers at once and the list shared with a view as the
// sidebar shares it: every answer of a full metadata sweep, a name-resolution pass with 1,000
// results and a read-state flush of 1,000 marks, each with the main thread's processor time for
// the whole pass.
#include "App/AppModel/AppModel.h"
#include "Demo/DemoChatService.h"
#include "Demo/QAScaleFixture.h"
#include "Google/GoogleCapabilities.h"
#include "Google/GoogleChatService.h"
#include "Platform/AsyncSleep.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/UserDefaults.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "StallWatch.h"
#include "ThreadCPUTime.h"
#include "tests/support/UnusedChatService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;
constexpr int kRunsPerCase = 100;
// Each refresh and each start-up stores the whole list in the cache.
constexpr int kRefreshRuns = 5;
// The most spaces Google lists on one page.
constexpr qsizetype kPageSize = 1'000;
// Each sweep stores every conversation in the cache once.
constexpr int kSweepRuns = 3;
constexpr int kPassRuns = 10;
constexpr qsizetype kNameResults = 1'000;
constexpr qsizetype kReadMarks = 1'000;

// The fixture's conversations as a Google account would hold them: every seventh unread, every
// fiftieth a favourite, direct messages and groups still waiting for their names.
QList<Conversation> fixtureConversations() {
    QAScaleConfiguration configuration;
    configuration.conversationCount = kConversationCount;
    configuration.conversationKinds = {{"DIRECT_MESSAGE", kConversationCount / 2},
                                       {"GROUP_CHAT", kConversationCount / 4},
                                       {"SPACE", kConversationCount / 4}};
    QAScaleFixture fixture = QCoro::waitFor(QAScaleFixture::generate(
        configuration, 0, Timestamp::fromSecondsSince1970(1'700'000'000), CancelToken::none()));
    QList<Conversation> conversations = std::move(fixture.conversations);
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        Conversation &conversation = conversations[i];
        conversation.unread = i % 7 == 0;
        conversation.favorite = i % 50 == 0;
        if (conversation.kind == Conversation::Kind::direct)
            conversation.title = QStringLiteral("Direct message");
        else if (conversation.kind == Conversation::Kind::group)
            conversation.title = QStringLiteral("Conversation");
    }
    return conversations;
}

// A deep copy: a fetched list shares no storage with the held one, except the placeholder titles,
// which the Google client gives as its own constant texts.
QList<Conversation> freshCopy(const QList<Conversation> &conversations) {
    QList<Conversation> copy;
    copy.reserve(conversations.size());
    for (const Conversation &conversation : conversations) {
        Conversation fetched = conversation;
        fetched.id = QString(conversation.id.constData(), conversation.id.size());
        if (conversation.kind == Conversation::Kind::space)
            fetched.title = QString(conversation.title.constData(), conversation.title.size());
        fetched.unread = false;
        fetched.favorite = false;
        copy.append(fetched);
    }
    return copy;
}

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model;
    const QList<Conversation> conversations = fixtureConversations();

    Bench() {
        QStringList favorites;
        QStringList unlisted;
        for (qsizetype i = 0; i < conversations.size(); i += 50)
            favorites.append(conversations.at(i).id);
        for (qsizetype i = 3; i < conversations.size(); i += 10'000)
            unlisted.append(conversations.at(i).id);
        defaults.setString(QStringLiteral("favoriteSpaces"), favorites.join(u'|'));
        defaults.setString(QStringLiteral("unlistedConversations"), unlisted.join(u'|'));
        model = std::make_unique<AppModel>(bench::modelEnvironment(folder.path(), defaults, urlOpener));
        model->service = std::make_shared<GoogleChatService>(
            []() -> QCoro::Task<QString> { co_return QString(); }, HttpClient::shared(),
            GoogleChatService::RefreshCallback());
        for (qsizetype i = 0; i < conversations.size(); i += 3)
            model->locallyReadThrough.insert(conversations.at(i).id, conversations.at(i).lastActivity);
        model->setConversations(conversations);
        model->setSelectedID(conversations.at(conversations.size() / 2).id);
    }
};

Bench &bench() {
    return bench::sharedFixture<Bench>();
}

// A model over the demo back end serving the fixture's conversations on one page, and a real
// cache already holding them, as after an earlier refresh.
struct RefreshBench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model;

    RefreshBench() {
        const QList<Conversation> conversations = fixtureConversations();
        model = std::make_unique<AppModel>(bench::modelEnvironment(folder.path(), defaults, urlOpener));
        model->service = std::make_shared<DemoChatService>(conversations, QList<ChatMessage>{});
        EncryptedRepository::Environment environment;
        environment.keychain = std::make_shared<InMemoryKeychain>();
        environment.clock = &Clock::system();
        model->repository = std::make_shared<EncryptedRepository>(QStringLiteral("users/qa-bench"),
                                                                  folder.filePath("cache"), QByteArray(32, 'q'),
                                                                  environment);
        QCoro::waitFor(model->repository->saveConversations(conversations));
        model->setConversations(conversations);
        model->setSelectedID(conversations.at(conversations.size() / 2).id);
    }
};

// Lists the conversations a page at a time, as Google does, and opens each with no messages. It
// watches the main thread from the first page's request until a conversation's messages are
// asked for, once the list is saved: the part of the start-up that fetches and merges the list.
class PagedConversationService final : public UnusedChatService {
public:
    explicit PagedConversationService(QList<Conversation> conversations) : m_conversations(std::move(conversations)) {}

    QCoro::Task<ChatAccount> account(CancelToken) override {
        co_return ChatAccount{QStringLiteral("users/startup-bench"), QStringLiteral("bench@example.com"),
                              QStringLiteral("Bench"), std::nullopt};
    }
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken) override {
        if (!pageToken)
            m_listWatch.emplace();
        const qsizetype start = pageToken ? pageToken->toLongLong() : 0;
        Page<Conversation> page{m_conversations.mid(start, kPageSize), std::nullopt};
        if (start + kPageSize < m_conversations.size())
            page.nextPageToken = QString::number(start + kPageSize);
        co_return page;
    }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>,
                                            CancelToken) override {
        if (m_listWatch) {
            m_listStall = m_listWatch->longestMilliseconds();
            m_listStallCpu = m_listWatch->longestCpuMilliseconds();
            m_listWatch.reset();
        }
        co_return Page<ChatMessage>{};
    }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { co_return QList<ChatMember>{}; }

    // The longest main-thread stall of the last list fetch, in wall and processor time.
    [[nodiscard]] double listStall() const { return m_listStall; }
    [[nodiscard]] double listStallCpu() const { return m_listStallCpu; }

private:
    const QList<Conversation> m_conversations;
    std::optional<StallWatch> m_listWatch;
    double m_listStall = 0;
    double m_listStallCpu = 0;
};

// A model over that back end whose cache already holds the list, as after an earlier start-up.
struct StartupBench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<PagedConversationService> service =
        std::make_shared<PagedConversationService>(fixtureConversations());

    StartupBench() {
        model = std::make_unique<AppModel>(bench::modelEnvironment(folder.path(), defaults, urlOpener));
        model->service = service;
        QCoro::waitFor(model->bootstrap());
    }
};

// Google's answers to the per-conversation calls of the sweep, name resolution and read state,
// each in a turn of the event loop of its own, as an answer from the network comes.
class AnsweringGoogle final : public UnusedChatService, public GoogleCapabilities {
public:
    GoogleCapabilities *googleExtensions() override { return this; }

    // Names differ from one pass to the next, so that every pass writes its names to the cache.
    void nextPass() { ++m_pass; }

    QCoro::Task<Conversation> refreshActivity(Conversation conversation, CancelToken) override {
        co_await yieldOnce();
        conversation.lastActivity = conversation.lastActivity.addingSeconds(1);
        conversation.newestRootAt = conversation.lastActivity;
        conversation.unread = !conversation.unread;
        co_return conversation;
    }
    QCoro::Task<Conversation> resolveParticipants(Conversation conversation, CancelToken) override {
        co_await yieldOnce();
        conversation.title = QStringLiteral("Member of %1, pass %2").arg(conversation.id).arg(m_pass);
        conversation.memberCount = 2;
        co_return conversation;
    }
    QCoro::Task<std::optional<Timestamp>> lastReadTime(QString, CancelToken) override {
        co_await yieldOnce();
        co_return std::nullopt;
    }
    QCoro::Task<> markRead(QString, Timestamp, CancelToken) override { co_await yieldOnce(); }

    QCoro::Task<QList<ChatMessage>> resolveSenders(QList<ChatMessage>, CancelToken) override { notUsed(); }
    QCoro::Task<GoogleNotificationSettings> notificationSettings(QString, CancelToken) override { notUsed(); }
    QCoro::Task<QList<MessageReaction>> ownReactions(QString, CancelToken) override { notUsed(); }

private:
    [[noreturn]] static void notUsed() { throw ChatError::unsupported(QStringLiteral("Not used here.")); }

    int m_pass = 0;
};

// The fixture's list with only every so many conversations still waiting for a name, so that
// `waiting` of them do.
QList<Conversation> listWithPlaceholders(qsizetype waiting) {
    QList<Conversation> conversations = fixtureConversations();
    qsizetype placeholders = 0;
    for (const Conversation &conversation : std::as_const(conversations))
        placeholders += AppModel::needsResolvedName(conversation) ? 1 : 0;
    const qsizetype keepEvery = placeholders / waiting;
    qsizetype seen = 0;
    qsizetype kept = 0;
    for (Conversation &conversation : conversations) {
        if (!AppModel::needsResolvedName(conversation))
            continue;
        if (seen++ % keepEvery == 0 && kept < waiting)
            ++kept;
        else
            conversation.title = QStringLiteral("Named ") + conversation.id;
    }
    return conversations;
}

// The cache's own flushes to disk are the store benchmark's to time; here they would stretch each
// pass to many seconds on a busy disk, while the main thread only waits, and would make the first
// pass, the only one that wrote, the slowest. A folder in memory keeps them out.
QString memoryBackedFolderTemplate() {
    const QString memory = QStringLiteral("/dev/shm");
    return (QFileInfo(memory).isDir() ? memory : QDir::tempPath()) + QStringLiteral("/orvane-bench-XXXXXX");
}

// A signed-in model holding the 100,000 conversations, with a real cache that holds them too and
// a Google that answers at once.
struct PassBench {
    QTemporaryDir folder{memoryBackedFolderTemplate()};
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model = bench::signedInModel(folder.path(), defaults, urlOpener);
    const QList<Conversation> conversations = listWithPlaceholders(kNameResults);
    const std::shared_ptr<AnsweringGoogle> google = std::make_shared<AnsweringGoogle>();
    // The list as a view holds it between two turns, and lends it for an edit of one conversation,
    // as the sidebar does.
    QList<Conversation> viewCopy;
    QObject view;
    int readPass = 0;

    PassBench() {
        model->conversationListLoans.add(&view, [this] { return &viewCopy; }, [](qsizetype, const Conversation &) {});
        model->service = google;
        // Opens the cache, which is slow once, and leaves it holding the list, as after a refresh.
        QCoro::waitFor(model->repository->saveConversations(conversations));
        showConversations();
    }

    // A list of the model's own: one it shared with the bench would be copied whole by the first edit.
    void showConversations() { model->setConversations(QList<Conversation>(conversations.cbegin(), conversations.cend())); }
};

void runEventsUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Times `pass` whole after `prepare` has set the model up for it, with the main thread's processor
// time over the pass and its longest stall beside it.
void timePass(benchmark::State &state, const std::function<void(PassBench &)> &prepare,
              const std::function<void(PassBench &)> &pass) {
    PassBench &b = bench::sharedFixture<PassBench>();
    double mainThread = 0;
    double longestStall = 0;
    double longestStallCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(b);
        b.viewCopy = b.model->conversations();
        state.ResumeTiming();
        const StallWatch watch(1);
        const double started = threadCPUSeconds();
        pass(b);
        mainThread = (threadCPUSeconds() - started) * 1e3;
        longestStall = watch.longestMilliseconds();
        longestStallCpu = watch.longestCpuMilliseconds();
    }
    state.counters["main_thread_cpu_ms"] = mainThread;
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_stall_cpu_ms"] = longestStallCpu;
}

void registerPass(const char *name, int runs, std::function<void(PassBench &)> prepare,
                  std::function<void(PassBench &)> pass) {
    timeSingleRuns(benchmark::RegisterBenchmark(
                       name, [prepare, pass](benchmark::State &state) { timePass(state, prepare, pass); }),
                   runs);
}

template <typename Body>
void registerCase(const char *name, Body body) {
    timeSingleRuns(benchmark::RegisterBenchmark(name, body), kRunsPerCase);
}

void registerCases() {
    registerCase("mergeCachedConversations100k", [](benchmark::State &state) {
        Bench &b = bench();
        const QHash<QString, Timestamp> marks = b.model->locallyReadThrough;
        for (auto _ : state) {
            // The cache's answer is handed over, as start-up does.
            state.PauseTiming();
            QList<Conversation> cached = freshCopy(b.conversations);
            state.ResumeTiming();
            b.model->mergeCachedConversations(std::move(cached), marks);
        }
        b.model->setConversations(b.conversations);
    });
    registerCase("applyAndMergeFullFetch100k", [](benchmark::State &state) {
        Bench &b = bench();
        for (auto _ : state) {
            // The fetched pages are handed over, as the refresh does.
            state.PauseTiming();
            QList<Conversation> fetched = freshCopy(b.conversations);
            state.ResumeTiming();
            QList<Conversation> merged =
                b.model->mergeConversations(b.model->applyConversationList(std::move(fetched)));
            benchmark::DoNotOptimize(merged.size());
            // The merged list becomes the model's: freeing it is no part of the merge.
            state.PauseTiming();
            merged = QList<Conversation>();
            state.ResumeTiming();
        }
    });
    registerCase("sidebarEntriesAndNextUnread100k", [](benchmark::State &state) {
        Bench &b = bench();
        for (auto _ : state) {
            const QStringList order = b.model->sidebarEntries();
            QSet<QString> unread;
            for (const Conversation &conversation : b.model->conversations()) {
                if (conversation.unread)
                    unread.insert(conversation.id);
            }
            benchmark::DoNotOptimize(AppModel::adjacentConversation(order, unread, b.model->selectedID(), 1));
        }
    });
    registerCase("toggleFavorite100k", [](benchmark::State &state) {
        Bench &b = bench();
        const QString id = b.conversations.at(b.conversations.size() / 3).id;
        for (auto _ : state) {
            b.model->toggleFavorite(id);
            // Between two clicks the event loop runs the save task the toggle started.
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    });
    registerCase("nameResolutionSort100k", [](benchmark::State &state) {
        Bench &b = bench();
        QList<Conversation> candidates;
        for (const Conversation &conversation : b.model->conversations()) {
            if (AppModel::needsResolvedName(conversation))
                candidates.append(conversation);
        }
        for (auto _ : state) {
            state.PauseTiming();
            QList<Conversation> sorted = candidates;
            sorted.detach();
            state.ResumeTiming();
            b.model->sortForNameResolution(sorted);
            benchmark::DoNotOptimize(sorted.constFirst());
        }
    });
    registerCase("sweepSort100k", [](benchmark::State &state) {
        Bench &b = bench();
        for (qsizetype i = 0; i < b.conversations.size(); i += 7)
            b.model->pendingUnreadValidation.insert(b.conversations.at(i).id);
        const auto all = [](const Conversation &) { return true; };
        for (auto _ : state)
            benchmark::DoNotOptimize(b.model->sweepOrder(b.model->conversations(), all).constFirst());
        b.model->pendingUnreadValidation.clear();
    });
    timeSingleRuns(benchmark::RegisterBenchmark("refreshConversationList100k", [](benchmark::State &state) {
                       RefreshBench &b = bench::sharedFixture<RefreshBench>();
                       double longestStall = 0;
                       double longestStallCpu = 0;
                       for (auto _ : state) {
                           StallWatch watch;
                           QCoro::waitFor(b.model->refreshConversationList(b.model->repository, b.model->sessionVersion));
                           longestStall = watch.longestMilliseconds();
                           longestStallCpu = watch.longestCpuMilliseconds();
                       }
                       state.counters["longest_stall_ms"] = longestStall;
                       state.counters["longest_stall_cpu_ms"] = longestStallCpu;
                   }),
                   kRefreshRuns);
    // The whole start-up's longest stall also holds opening the cache.
    timeSingleRuns(benchmark::RegisterBenchmark("startupConversationFetch100k",
                                                [](benchmark::State &state) {
                                                    StartupBench &b = bench::sharedFixture<StartupBench>();
                                                    double startupStall = 0;
                                                    for (auto _ : state) {
                                                        StallWatch watch;
                                                        QCoro::waitFor(b.model->bootstrap());
                                                        startupStall = watch.longestMilliseconds();
                                                    }
                                                    state.counters["longest_stall_ms"] = b.service->listStall();
                                                    state.counters["longest_stall_cpu_ms"] = b.service->listStallCpu();
                                                    state.counters["startup_longest_stall_ms"] = startupStall;
                                                }),
                   kRefreshRuns);
    // Every conversation is due once a full sweep is.
    registerPass(
        "metadataSweepAnswers100k", kSweepRuns,
        [](PassBench &b) { b.model->lastFullMetadataSweep = Timestamp::distantPast(); },
        [](PassBench &b) {
            b.model->startMetadataSweep();
            runEventsUntil([&b] { return b.model->inventoryMetadataTask->isFinished(); });
        });
    registerPass(
        "nameResolutionPass1000", kPassRuns,
        [](PassBench &b) {
            b.showConversations();
            b.google->nextPass();
        },
        [](PassBench &b) {
            b.model->resolveConversationNames();
            runEventsUntil([&b] { return b.model->conversationNamesTask->isFinished(); });
        });
    registerPass(
        "readStateFlush1000", kPassRuns,
        [](PassBench &b) {
            b.model->confirmedReadThrough.clear();
            b.model->persistedReadThrough.clear();
            b.model->locallyReadThrough.clear();
            // Each pass reads a second further, so that each records its marks in the cache.
            ++b.readPass;
            const qsizetype step = b.conversations.size() / kReadMarks;
            for (qsizetype i = 0; i < b.conversations.size(); i += step)
                b.model->locallyReadThrough.insert(b.conversations.at(i).id,
                                                   b.conversations.at(i).lastActivity.addingSeconds(b.readPass));
        },
        [](PassBench &b) {
            b.model->flushReadState();
            runEventsUntil([&b] { return b.model->readTasks.empty(); });
        });
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, registerCases);
}
