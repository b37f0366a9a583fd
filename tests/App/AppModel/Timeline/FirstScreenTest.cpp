#include "../ConversationTestSupport.h"

#include <functional>
#include <vector>

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");
// The oldest cached message is this old: two hours more take it out of the 90-day window while
// the lease, confirmed when the test starts, still holds.
constexpr double kOldest = 7'776'000 - 3'600;
constexpr int kRoots = 300;

// A conversation far longer than a screen: its newest messages are shown first and the rest of the
// cached list fills in after the first draw, before the server's page is asked for.
class FirstScreenTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        for (int i = 0; i < kRoots; ++i) {
            seeded.append(recentRoot(i, kOldest - i * 60));
            if (i % 4 == 0)
                seeded.append(recentReply(i, kOldest - i * 60 - 30));
        }
        cacheMessages(kA, seeded);
        generation = runTask(model->repository->accessGeneration(kA));
        chat->pageGate = Gate();
        QObject::connect(model.get(), &AppModel::messagesChanged, [this] {
            shown.append(model->messages());
            if (shown.size() == 1 && atFirstScreen)
                atFirstScreen();
        });
    }

    // Root 0 is the oldest.
    static QString rootID(int i) { return QStringLiteral("spaces/A/messages/%1").arg(i, 3, 10, QLatin1Char('0')); }
    static QString threadID(int root) { return QStringLiteral("spaces/A/threads/%1").arg(root); }

    ChatMessage recent(const QString &id, double age) {
        return at(message(id), clock.wallNow().addingSeconds(-age).secondsSince2001);
    }

    ChatMessage recentRoot(int i, double age) {
        ChatMessage made = recent(rootID(i), age);
        made.threadID = threadID(i);
        return made;
    }

    ChatMessage recentReply(int root, double age, const QString &suffix = QStringLiteral("r")) {
        ChatMessage made = reply(rootID(root) + suffix, threadID(root));
        made.createdAt = clock.wallNow().addingSeconds(-age);
        return made;
    }

    // Selects A with the server's page held, so that what shows is the cache's alone, and
    // returns once the older messages are filled in; what is shown on the way is in `shown`.
    void selectHoldingThePage() {
        shown.clear();
        const qsizetype requests = chat->pageRequests.size();
        selecting.emplace(model->selectConversation(kA));
        ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == requests + 1; }));
    }

    void releaseThePage() {
        chat->pageGate->open();
        selecting->result();
        chat->pageGate = Gate();
    }

    void leaveForB() {
        chat->pageGate->open();
        runTask(model->selectConversation(kB));
        chat->pageGate = Gate();
    }

    QList<ChatMessage> wholeCachedList() { return runTask(model->repository->messages(kA, std::nullopt)); }

    void store(const ChatMessage &message) {
        writes.emplace_back(model->repository->storeMessages({message}, {{kA, generation}}));
    }

    ChatMessage seededRoot(int root) const {
        return *std::find_if(seeded.cbegin(), seeded.cend(), [&](const ChatMessage &m) { return m.id == rootID(root); });
    }

    QList<ChatMessage> seeded;
    qint64 generation = 0;
    QList<QList<ChatMessage>> shown;
    // Runs when the first screen is shown, before the older messages are read.
    std::function<void()> atFirstScreen;
    std::optional<Started<void>> selecting;
    std::vector<Started<void>> writes;
};

TEST_F(FirstScreenTest, TheNewestMessagesShowFirstAndTheWholeCachedListFollows) {
    selectHoldingThePage();
    const QList<ChatMessage> whole = wholeCachedList();
    ASSERT_EQ(shown.size(), 2);
    ASSERT_LT(shown.first().size(), whole.size());
    EXPECT_EQ(shown.first(), whole.mid(whole.size() - shown.first().size()));
    EXPECT_EQ(shown.last(), whole);
    EXPECT_EQ(model->timeline().rows(), TimelineSnapshot(whole, {}).rows());
    releaseThePage();

    // Going back reads nothing anew: the whole list shows at once.
    leaveForB();
    selectHoldingThePage();
    EXPECT_EQ(shown, QList<QList<ChatMessage>>{whole});
    releaseThePage();
}

// What changes the cache between the first screen and the reading of the older messages is in the
// list they fill, as a whole read of the cache gives it.
TEST_F(FirstScreenTest, TheFilledListIsTheWholeReadWhateverChangedMeanwhile) {
    const std::vector<std::pair<const char *, std::function<void()>>> changes{
        {"the oldest messages ageing out", [&] { clock.setWallNow(clock.wallNow().addingSeconds(7'200)); }},
        {"a new message", [&] { store(recent(QStringLiteral("spaces/A/messages/new"), 1)); }},
        {"an edit of an older message",
         [&] {
             ChatMessage edited = seededRoot(100);
             edited.text = QStringLiteral("edited");
             edited.updatedAt = clock.wallNow();
             store(edited);
         }},
        {"a reaction to an older message",
         [&] {
             ChatMessage reacted = seededRoot(101);
             reacted.reactions.append({QStringLiteral("👍"), 1, std::nullopt});
             reacted.updatedAt = clock.wallNow();
             store(reacted);
         }},
        {"a reply to an older thread", [&] { store(recentReply(102, 5, QStringLiteral("late"))); }},
        {"a deletion of an older message", [&] { writes.emplace_back(model->repository->deleteMessage(rootID(103))); }},
    };
    int visit = 0;
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        leaveForB();
        // A message arriving while A was left makes the next visit a first one again.
        cacheMessages(kA, {recent(QStringLiteral("spaces/A/messages/while-away-%1").arg(++visit), 3)});
        atFirstScreen = change;
        selectHoldingThePage();
        atFirstScreen = nullptr;
        const QList<ChatMessage> whole = wholeCachedList();
        ASSERT_GE(shown.size(), 2);
        EXPECT_LT(shown.first().size(), whole.size());
        EXPECT_EQ(model->messages(), whole);
        EXPECT_EQ(model->timeline().rows(), TimelineSnapshot(whole, {}).rows());
        releaseThePage();
    }
}

// Marking read and opening a thread from the first screen work before the older messages are
// there, and the filling leaves both as they were.
TEST_F(FirstScreenTest, TheFirstScreenCanBeReadAndItsThreadsOpenedBeforeTheRestArrives) {
    std::optional<Started<void>> opening;
    ChatMessage root;
    atFirstScreen = [&] {
        model->setIsViewingLatestMessages(true);
        model->markVisibleConversationRead();
        root = seededRoot(296);
        ASSERT_TRUE(model->messages().contains(root));
        opening.emplace(model->openThread(root));
    };
    selectHoldingThePage();
    EXPECT_EQ(model->locallyReadThrough.value(kA), model->messages().constLast().createdAt);

    // The thread's page waits with the conversation's; its cached replies show once both go on.
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 2; }));
    releaseThePage();
    opening->result();
    EXPECT_EQ(model->thread(), root);
    EXPECT_EQ(ids(model->threadMessages()), (QStringList{rootID(296), rootID(296) + QStringLiteral("r")}));
    EXPECT_EQ(model->messages(), wholeCachedList());
}

} // namespace
} // namespace orvane::modeltest
