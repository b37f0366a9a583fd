// The selected conversation's main-thread work at QA scale (100,000 listed conversations): selecting
// the fixture's largest conversation (5,000 messages) from a real encrypted cache up to its
// commit (offline, so no server page follows), a polling tick's
// access check, dropping a conversation's content and applying a deletion over full lists, and an
// identity pass's in-memory steps (1,000 messages, 500 members). Each repetition times one call;
// the goal is a 95th percentile inside one 60 Hz frame (16 ms).
#include "App/AppModel/AppModel.h"
#include "Demo/QAScaleFixture.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;
constexpr qint64 kLargestConversationMessages = 5'000;
constexpr qint64 kSearchResults = 500;
constexpr int kRunsPerCase = 50;

QAScaleFixture makeFixture() {
    QAScaleConfiguration configuration;
    configuration.conversationCount = kConversationCount;
    // The kinds split the total exactly: 50,000 direct messages, 25,000 group chats and 25,000
    // spaces make 100,000. Keep the sum equal to conversationCount when changing a share.
    configuration.conversationKinds = {{"DIRECT_MESSAGE", kConversationCount / 2},
                                       {"GROUP_CHAT", kConversationCount / 4},
                                       {"SPACE", kConversationCount / 4}};
    configuration.benchmarkMessageCount = kLargestConversationMessages;
    configuration.largestObservedConversationMessageCount = kLargestConversationMessages;
    // Waits for the generator to finish before returning. The fixed time, in place of the clock's,
    // keeps this input the same from run to run.
    return QCoro::waitFor(QAScaleFixture::generate(configuration, kLargestConversationMessages,
                                                   Timestamp::fromSecondsSince1970(1'700'000'000), CancelToken::none()));
}

// Member order matters. Members are destroyed in reverse, so the model goes before the settings
// and URL opener it was given pointers to, and the temporary folder is removed last.
struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model;
    const QAScaleFixture fixture = makeFixture();
    QString largestID;
    QList<ChatMessage> largest;
    QList<ChatMessage> searchResults;

    Bench() {
        model = bench::signedInModel(folder.path(), defaults, urlOpener);
        model->setConversations(fixture.conversations);
        // Takes the fixture's first conversation as the largest. The loop below keeps the
        // fixture's message order, which later code relies on when it uses first() as a thread
        // root and last() as the newest message.
        largestID = fixture.conversations.first().id;
        for (const ChatMessage &message : fixture.messages.toList()) {
            if (message.spaceID == largestID)
                largest.append(message);
        }
        // Copies messages 1 to 500 under new ids, so no result shares an id with the message it
        // came from. The remainder wraps round if there are fewer messages than results, but at
        // least one is needed.
        for (qsizetype i = 1; i <= kSearchResults; ++i) {
            ChatMessage result = largest.at(i % largest.size());
            result.id = QStringLiteral("%1/messages/result-%2").arg(largestID).arg(i);
            searchResults.append(result);
        }
        // The generation is read first, because both the lease and the stored messages are tied to
        // it. All three calls finish before any case runs, so the cache is already filled when
        // selection is timed.
        const qint64 generation = QCoro::waitFor(model->repository->accessGeneration(largestID));
        QCoro::waitFor(model->repository->validateLease(largestID, generation, Clock::system().wallNow()));
        QCoro::waitFor(model->repository->storeMessages(largest, {{largestID, generation}}));
        model->setOnline(false);
    }

        // The selected conversation with its history, an open thread's root and search results in memory.
    void showFullLists() {
        // A timed call may empty or change these lists, so cases call this before each run. The
        // fixture's own copies stay untouched, and every run starts from the same content.
        model->setSelectedID(largestID);
        model->setMessages(largest);
        model->setCachedResults(searchResults);
        model->setThread(largest.first());
    }
};

// Cases call this inside their bodies, so registering them doesn't build the fixture. They share
// one model, so each case must set up the state it depends on. The qualifier below still finds the
// namespace, since lookup before a scope operator ignores functions.
Bench &bench() {
    return bench::sharedFixture<Bench>();
}

template <typename Body>
void registerCase(const char *name, Body body) {
    timeSingleRuns(benchmark::RegisterBenchmark(name, body), kRunsPerCase);
}

void registerCases() {
    registerCase("selectLargestCachedConversationToCommit", [](benchmark::State &state) {
        Bench &b = bench();
        for (auto _ : state)
            QCoro::waitFor(b.model->selectConversation(b.largestID));
        // Read after the loop, so it adds nothing to the measured time.
        benchmark::DoNotOptimize(b.model->messages().size());
    });
    registerCase("pollingAccessCheck", [](benchmark::State &state) {
        Bench &b = bench();
        for (auto _ : state) {
            state.PauseTiming();
            b.showFullLists();
            state.ResumeTiming();
            // Runs the coroutine to its end, so the time covers the whole check and not just the
            // part before its first suspension.
            QCoro::waitFor(b.model->checkSelectedAccess());
        }
    });
    registerCase("dropConversationContentFullLists", [](benchmark::State &state) {
        Bench &b = bench();
        for (auto _ : state) {
            state.PauseTiming();
            // The previous run dropped this content, so without refilling it later runs would time
            // a drop over empty lists.
            b.showFullLists();
            state.ResumeTiming();
            b.model->dropConversationContent(b.largestID);
        }
    });
    registerCase("applyDeletedNewestRootFullLists", [](benchmark::State &state) {
        Bench &b = bench();
        // A copy, so the id and time remain valid whatever the model does to its own lists.
        const ChatMessage newest = b.largest.last();
        for (auto _ : state) {
            state.PauseTiming();
            b.showFullLists();
            // Sets the root time back to that of the message about to be deleted, so each run
            // deletes the newest root and not an older message.
            b.model->editConversations([&](QList<Conversation> &list) { list.first().newestRootAt = newest.createdAt; });
            state.ResumeTiming();
            b.model->applyDeletedMessages(newest.id);
        }
    });
    registerCase("identityPassInMemory1000Messages500Members", [](benchmark::State &state) {
        Bench &b = bench();
        QList<ChatMember> members;
        for (int i = 0; i < 500; ++i)
            members.append(ChatMember{QStringLiteral("users/member-%1").arg(i), QStringLiteral("Member %1").arg(i),
                                      std::nullopt, std::nullopt, std::nullopt});
        QList<ChatMessage> messages = b.largest.mid(0, 1000);
        // Senders repeat every 500 messages, so messages 0 and 500 both belong to member 0 and
        // each member sends two. The names cycle through seven placeholders that match no member's
        // name, which leaves every message a name to resolve.
        for (qsizetype i = 0; i < messages.size(); ++i) {
            messages[i].senderID = members.at(i % members.size()).id;
            messages[i].senderName = QStringLiteral("Unresolved participant %1").arg(i % 7);
        }
        b.model->setSelectedID(b.largestID);
        for (auto _ : state) {
            state.PauseTiming();
            // Puts back the unresolved names and an empty member list, so each run has the full
            // set of identities to apply and not the last run's result.
            b.model->setMessages(messages);
            b.model->setMembers({});
            state.ResumeTiming();
            benchmark::DoNotOptimize(b.model->applyIdentities(b.largestID, members, messages).size());
        }
    });
}

} // namespace

int main(int argc, char **argv) {
    // The registration function is passed, not called, which leaves runBenchmarks to invoke it.
    return runBenchmarks(argc, argv, registerCases);
}
