// The search screen at QA scale (100,000 conversations, 100,000 cached messages in a real
// encrypted cache): a keystroke in the query up to its results drawn (with anyone as sender, with
// a sender chosen, and beside a picked result's context), a new message while a sender is
// chosen, opening the search up to its first draw, opening its conversation list (every
// conversation listed), and a page of 1,000 Google results merged into 1,000 shown and drawn.
// Each repetition times one interaction; the goal is a 95th percentile inside one 60 Hz frame
// (16 ms).
#include "App/AppModel/AppModel.h"
#include "App/Search/SearchFilterBar.h"
#include "App/Search/SearchPickerPopup.h"
#include "App/Search/SearchView.h"
#include "Platform/Clock.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/UserDefaults.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QAScaleConversations.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "tests/support/UnusedChatService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace orvane;

namespace {

constexpr qint64 kConversationCount = 100'000;
constexpr int kMessageCount = 100'000;
// The cached messages lie in this many conversations, the fixture's first ones.
constexpr int kCachedConversations = 100;
constexpr int kBatch = 1'000;
constexpr int kGooglePage = 1'000;
constexpr int kRepetitions = 40;

// Writes cached messages, and no conversation lists them among its avatar members.
const QString kResultsOnlySender = QStringLiteral("users/7");

const QStringList kWords{"the", "plan", "we", "meeting", "review", "budget", "today", "team",
                         "draft", "update", "release", "design", "notes", "call", "next", "week"};

// Google answers every request at once with the page it holds.
class PagedGoogle final : public UnusedChatService {
public:
    Page<ChatMessage> page;
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override {
        // A copy: QCoro moves from a returned lvalue, and every repetition merges the whole page.
        co_return Page<ChatMessage>(page);
    }
};

ChatMessage makeMessage(const QString &spaceID, int number, Timestamp origin, std::mt19937 &random) {
    ChatMessage message;
    message.spaceID = spaceID;
    message.id = QStringLiteral("%1/messages/%2").arg(spaceID).arg(number);
    message.senderID = QStringLiteral("users/%1").arg(number % 23);
    message.senderName = QStringLiteral("Member %1").arg(number % 23);
    std::uniform_int_distribution<int> count(4, 16);
    std::uniform_int_distribution<int> word(0, int(kWords.size()) - 1);
    QStringList words;
    for (int i = count(random); i > 0; --i)
        words.append(kWords.at(word(random)));
    message.text = words.join(u' ');
    message.createdAt = origin.addingSeconds(50.0 * number);
    return message;
}

// Google names a conversation's recent writers: one for a direct message, a few elsewhere.
QList<Conversation> withAvatarMembers(QList<Conversation> conversations) {
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        Conversation &conversation = conversations[i];
        const int count = conversation.kind == Conversation::Kind::direct ? 1 : 3;
        QList<ChatMember> members;
        for (int k = 0; k < count; ++k) {
            const qsizetype person = (i + k) % 5'000;
            members.append({QStringLiteral("users/avatar-%1").arg(person), QStringLiteral("Person %1").arg(person),
                            std::nullopt, std::nullopt, std::nullopt});
        }
        conversation.avatarMembers = std::move(members);
    }
    return conversations;
}

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};
    std::shared_ptr<PagedGoogle> google = std::make_shared<PagedGoogle>();
    QList<ChatMessage> shownGoogle;
    std::unique_ptr<SearchView> view;

    Bench() {
        const ChatAccount account{QStringLiteral("users/search-bench"), QStringLiteral("qa@example.com"),
                                  QStringLiteral("QA"), std::nullopt};
        model.setAccount(account);
        const QList<Conversation> conversations = withAvatarMembers(bench::qaScaleConversations(kConversationCount));
        model.setConversations(conversations);
        EncryptedRepository::Environment environment;
        environment.keychain = std::make_shared<InMemoryKeychain>();
        environment.clock = &Clock::system();
        model.repository = std::make_shared<EncryptedRepository>(account.id, folder.filePath("cache"),
                                                                 QByteArray(32, 's'), environment);
        const Timestamp now = Clock::system().wallNow();
        const Timestamp origin = now.addingSeconds(-50.0 * kMessageCount);
        for (int space = 0; space < kCachedConversations; ++space)
            QCoro::waitFor(model.repository->validateLease(conversations.at(space).id, std::nullopt, now));
        std::mt19937 random(20240501);
        for (int first = 0; first < kMessageCount; first += kBatch) {
            QList<ChatMessage> batch;
            for (int number = first; number < first + kBatch; ++number)
                batch.append(makeMessage(conversations.at(number % kCachedConversations).id, number, origin, random));
            QCoro::waitFor(model.repository->storeMessages(batch, {}));
        }
        model.service = google;
        for (int i = 0; i < kGooglePage; ++i) {
            shownGoogle.append(makeMessage(conversations.at(i % kCachedConversations).id, 200'000 + i, now, random));
            google->page.values.append(makeMessage(conversations.at(i % kCachedConversations).id, 100'000 + i, origin, random));
        }
        google->page.nextPageToken = QStringLiteral("next");

        MessageRowServices services;
        services.urlOpener = &urlOpener;
        view = std::make_unique<SearchView>(model, services, ModelOperations{}, Clock::system());
        view->resize(1120, 760);
        model.setSearchVisible(true);
        view->show();
        settle();
    }

    // Lets the local search answer and everything queued run.
    void settle() {
        while (model.searchTask && !model.searchTask->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }

    void type(QChar letter) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
        QCoreApplication::sendEvent(view->queryField(), &press);
        QCoreApplication::sendEvent(view->queryField(), &release);
    }
};

Bench &shared() {
    return bench::sharedFixture<Bench>();
}

// One keystroke: the query grows from the word's first `length` - 1 letters to `length`, the
// cache answers and the results are drawn.
void BM_Keystroke(benchmark::State &state, const QString &word, qsizetype length) {
    Bench &bench = shared();
    for (auto _ : state) {
        state.PauseTiming();
        bench.view->queryField()->setText(word.left(length - 1));
        bench.model.setSearchText(word.left(length - 1));
        bench.settle();
        state.ResumeTiming();
        bench.type(word.at(length - 1));
        bench.settle();
        bench.view->repaint();
    }
    benchmark::DoNotOptimize(bench.model.cachedResults().size());
}

// A sender known only from the results (no conversation's avatar members name them) chosen
// while the query is typed: the sender menu's title is asked again at every new list of results.
void BM_KeystrokeSenderChosen(benchmark::State &state, const QString &word) {
    Bench &bench = shared();
    bench.model.setSearchSender(kResultsOnlySender);
    for (auto _ : state) {
        state.PauseTiming();
        bench.view->queryField()->setText(word.chopped(1));
        bench.model.setSearchText(word.chopped(1));
        bench.settle();
        state.ResumeTiming();
        bench.type(word.back());
        bench.settle();
        bench.view->repaint();
    }
    benchmark::DoNotOptimize(bench.model.cachedResults().size());
    bench.model.setSearchSender(QString());
    bench.settle();
}

// The keystroke of a word with hits while a picked result shows in the context pane: the results
// column is narrower, so that more of its rows wrap, and the pane is drawn beside them.
void BM_KeystrokeContextShown(benchmark::State &state, const QString &word) {
    Bench &bench = shared();
    bench.model.setSelectedSearchMessage(bench.shownGoogle.first());
    QCoreApplication::processEvents();
    BM_Keystroke(state, word, word.size());
    bench.model.setSelectedSearchMessage(std::nullopt);
    bench.settle();
}

// The selected conversation's messages change (a message arrives) while the search shows with
// that sender chosen: the sender menu's title is asked again.
void BM_MessagesChangeSenderChosen(benchmark::State &state) {
    Bench &bench = shared();
    bench.model.setSearchSender(kResultsOnlySender);
    bench.model.setSearchText(QStringLiteral("budget"));
    bench.settle();
    const QList<ChatMessage> before = bench.model.messages();
    QList<ChatMessage> arrived = before;
    std::mt19937 random(7);
    arrived.append(makeMessage(bench.model.conversations().first().id, 300'000, Clock::system().wallNow(), random));
    bool grown = false;
    for (auto _ : state) {
        grown = !grown;
        bench.model.setMessages(grown ? arrived : before);
        bench.view->repaint();
    }
    bench.model.setMessages(before);
    bench.model.setSearchSender(QString());
    bench.settle();
}

// Ctrl+F from the conversation: the screen shown with the previous results and drawn once.
void BM_OpenSearch(benchmark::State &state) {
    Bench &bench = shared();
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.setSearchText(QStringLiteral("budget"));
        bench.settle();
        bench.model.setSearchVisible(false);
        bench.view->hide();
        // A list change since the last opening: the titles are indexed afresh.
        QList<Conversation> changed = bench.model.conversations();
        changed.last().unread = !changed.last().unread;
        bench.model.setConversations(changed);
        state.ResumeTiming();
        bench.model.openSearch(true);
        bench.view->show();
        bench.view->repaint();
        state.PauseTiming();
        bench.settle();
        state.ResumeTiming();
    }
}

// The conversation list opened over every conversation and drawn.
void BM_OpenConversationList(benchmark::State &state) {
    Bench &bench = shared();
    SearchPickerPopup &picker = *bench.view->filters()->conversationPicker();
    for (auto _ : state) {
        bench.view->filters()->openConversationPicker();
        picker.repaint();
        state.PauseTiming();
        picker.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// "Load more": a page of 1,000 merged into the 1,000 shown, newest first, and drawn.
void BM_MergeGooglePage(benchmark::State &state) {
    Bench &bench = shared();
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.setRemoteResults(bench.shownGoogle);
        bench.model.setRemoteSearchToken(QStringLiteral("more"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QCoro::waitFor(bench.model.searchGoogle(true));
        bench.view->repaint();
    }
    benchmark::DoNotOptimize(bench.model.remoteResults().size());
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks<QApplication>(argc, argv, [] {
        for (const QString &word : {QStringLiteral("budget"), QStringLiteral("review")}) {
            for (qsizetype length = 1; length <= word.size(); ++length) {
                const std::string name = "search/keystroke100k/" + word.left(length).toStdString();
                timeSingleRuns(benchmark::RegisterBenchmark(name.c_str(), BM_Keystroke, word, length), kRepetitions);
            }
        }
        timeSingleRuns(benchmark::RegisterBenchmark("search/keystroke100kSenderChosen/budget", BM_KeystrokeSenderChosen,
                                                    QStringLiteral("budget")),
                       kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("search/keystroke100kContextShown/budget", BM_KeystrokeContextShown,
                                                    QStringLiteral("budget")),
                       kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("search/messagesChange100kSenderChosen", BM_MessagesChangeSenderChosen),
                       kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("search/open100k", BM_OpenSearch), kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("search/openConversationList100k", BM_OpenConversationList),
                       kRepetitions);
        timeSingleRuns(benchmark::RegisterBenchmark("search/mergeGooglePage1000", BM_MergeGooglePage), kRepetitions);
    });
}
