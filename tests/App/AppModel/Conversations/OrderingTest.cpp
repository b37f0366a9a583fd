/*
 * Checks the orders the model sorts by and its small lookups by id and thread. Orders that need no
 * state are called directly on AppModel; those that depend on the selected conversation or on the
 * ids awaiting validation get a model from the fixture. For the latter, the model's own sort is
 * compared with std::stable_sort driven by the matching precedence test, so the two must agree on
 * ties as well. Lists written out by hand pin down what the order itself should be.
 */
#include "../ModelTestSupport.h"

#include <algorithm>
#include <iterator>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

ChatMessage at(const QString &id, double created, const QString &text = QStringLiteral("hello")) {
    ChatMessage m = message(id, QStringLiteral("spaces/A"), text);
    m.createdAt = Timestamp{created};
    return m;
}

// The text is part of each row because two copies of a message share their id: the text alone
// tells which copy survived a merge.
QStringList idsAndTexts(const QList<ChatMessage> &messages) {
    QStringList rows;
    for (const ChatMessage &m : messages)
        rows.append(m.id + QLatin1Char('=') + m.text);
    return rows;
}

Conversation activeAt(const QString &id, double activity) {
    Conversation c = conversation(id);
    c.lastActivity = Timestamp{activity};
    return c;
}

} // namespace

TEST(Ordering, MergingMessageListsKeepsEachIdOnceInTimeThenIdOrder) {
    struct Case {
        const char *name;
        QList<ChatMessage> first;
        QList<ChatMessage> second;
        QStringList expected;
    };
    // In the second case m9 comes first for its time, 1, and m1 and m2 tie at 5. The id breaks the
    // tie, so m1 leads although it comes from the second list. Where an id repeats, the last copy
    // wins, counting the first list and then the second.
    const QList<Case> cases{
        {"two empty lists", {}, {}, {}},
        {"equal times: the lower id first, whichever list",
         {at("m2", 5), at("m9", 1)},
         {at("m1", 5)},
         {"m9=hello", "m1=hello", "m2=hello"}},
        {"the second list's copy replaces the first's",
         {at("m1", 1, "old"), at("m2", 2)},
         {at("m1", 1, "new")},
         {"m1=new", "m2=hello"}},
        {"within the first list the later copy wins",
         {at("m1", 1, "first"), at("m2", 2), at("m1", 1, "later")},
         {},
         {"m1=later", "m2=hello"}},
        {"a list merged with nothing comes out sorted without repeats",
         {},
         {at("m3", 3), at("m1", 1), at("m3", 3, "again")},
         {"m1=hello", "m3=again"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(idsAndTexts(AppModel::mergeMessages(c.first, c.second)), c.expected) << c.name;
}

TEST(Ordering, MessageIncomingAndPublicationOrders) {
    // Time outweighs the id here, since b comes before a. The next line has equal times and falls
    // back to the id. A message does not precede itself, which the standard sorts require of a
    // comparison.
    EXPECT_TRUE(AppModel::messageOrder(at("b", 1), at("a", 2)));
    EXPECT_TRUE(AppModel::messageOrder(at("a", 2), at("b", 2)));
    EXPECT_FALSE(AppModel::messageOrder(at("a", 2), at("a", 2)));

    // Both the message ids and the conversation ids run against the times, so an order that looked
    // at either id first would fail.
    const AppModel::IncomingMessage early{at("z", 1), conversation("spaces/Z")};
    const AppModel::IncomingMessage late{at("a", 2), conversation("spaces/A")};
    EXPECT_TRUE(AppModel::incomingPrecedes(early, late));
    EXPECT_FALSE(AppModel::incomingPrecedes(late, early));

    // With equal times neither publication precedes the other, although their message ids differ.
    // Such a pair counts as equivalent, and a stable sort leaves it in the order it was given.
    AppModel::SendPublication first;
    first.optimisticMessage = at("x", 1);
    AppModel::SendPublication second;
    second.optimisticMessage = at("a", 1);
    EXPECT_FALSE(AppModel::publicationPrecedes(first, second)) << "the creation time is the only key";
    EXPECT_FALSE(AppModel::publicationPrecedes(second, first));
    second.optimisticMessage.createdAt = Timestamp{2};
    EXPECT_TRUE(AppModel::publicationPrecedes(first, second));
}

class ConversationOrders : public ModelTest {
protected:
    // The two conversations with time 5 stand on either side of the newest one, so a sort has to
    // move other entries past them and still keep tieA before tieB.
    const QList<Conversation> list{activeAt("old", 1), activeAt("tieA", 5), activeAt("new", 9), activeAt("tieB", 5)};

    static QStringList idsOf(const QList<Conversation> &conversations) {
        QStringList ids;
        for (const Conversation &c : conversations)
            ids.append(c.id);
        return ids;
    }

    // The list sorted with the order's test and with the model's own sort, which must agree.
    template <typename Precedes, typename Sort>
    QStringList sorted(Precedes precedes, Sort sort) const {
        QList<Conversation> byTest = list;
        // The sort has to be stable: std::sort may swap entries with equal times, and the
        // comparison below would then depend on chance.
        std::stable_sort(byTest.begin(), byTest.end(), precedes);
        QList<Conversation> bySort = list;
        sort(bySort);
        // Whole conversations are compared, not just ids, so a sort that mixed up the contents of
        // two records would show here.
        EXPECT_EQ(bySort, byTest);
        return idsOf(bySort);
    }
};

TEST_F(ConversationOrders, NameResolutionPutsTheSelectedConversationFirst) {
    auto model = makeModel();
    // Both lambdas refer to the model itself, so they follow the selection made further down
    // without being built again.
    const auto byName = [&](const Conversation &a, const Conversation &b) { return model->nameResolutionPrecedes(a, b); };
    const auto sort = [&](QList<Conversation> &conversations) { model->sortForNameResolution(conversations); };
    EXPECT_EQ(sorted(byName, sort), (QStringList{"new", "tieA", "tieB", "old"}));
    // The oldest conversation is selected, so its move from last to first can come from the
    // selection alone. The rest keep their order.
    model->setSelectedID("old");
    EXPECT_EQ(sorted(byName, sort), (QStringList{"old", "new", "tieA", "tieB"}));
}

TEST_F(ConversationOrders, TheSweepAsksConversationsAwaitingValidationFirst) {
    auto model = makeModel();
    // sweepOrder takes a test that picks the conversations to include. This one leaves none out,
    // so the result shows the order alone.
    const auto all = [](const Conversation &) { return true; };
    EXPECT_EQ(model->sweepOrder(list, all), (QStringList{"new", "tieA", "tieB", "old"}));
    model->pendingUnreadValidation = {"old", "tieB"};
    // The awaited ones form a group of their own at the front, newest first within it: tieB with
    // 5, then old with 1. The others follow in the same manner, 9 before 5.
    EXPECT_EQ(model->sweepOrder(list, all), (QStringList{"tieB", "old", "new", "tieA"}));
}

// The sweep's ids come out in the order that a stable sort of the picked records by the sweep
// order gives.
TEST_F(ConversationOrders, TheSweepOrderIsAStableSortOfThePickedConversations) {
    struct Case {
        const char *name;
        QList<Conversation> conversations;
        QSet<QString> pending;
        QSet<QString> picked;
    };
    const Conversation noTime = [] {
        Conversation c = conversation("none");
        c.lastActivity = Timestamp{};
        return c;
    }();
    QList<Conversation> many;
    QSet<QString> manyPending;
    QSet<QString> manyPicked;
    // Ids repeat from i = 45 on, so c0 to c14 occur twice, and a repeat has the same time as its
    // first place. The sets go by id: i = 48 puts c3 among the pending, which then holds for its
    // place at i = 3 too. Five different times over sixty entries give twelve ties at each.
    for (int i = 0; i < 60; ++i) {
        const QString id = QStringLiteral("c%1").arg(i % 45);
        many.append(activeAt(id, (i * 7) % 5));
        if (i % 4 == 0)
            manyPending.insert(id);
        if (i % 3 != 0)
            manyPicked.insert(id);
    }
    // Long enough to be worked on in chunks: newest first (with runs of equal times), newest first
    // only within each half, and in no order.
    QList<Conversation> newestFirst;
    QList<Conversation> newestFirstInHalves;
    QList<Conversation> scattered;
    QSet<QString> longPending;
    QSet<QString> longPicked;
    constexpr int longCount = 40'000;
    for (int i = 0; i < longCount; ++i) {
        const QString id = QStringLiteral("spaces/%1").arg(i);
        // Integer division gives three neighbours the same time: i = 0, 1 and 2 get 40,000, and
        // the next three get 39,999.
        newestFirst.append(activeAt(id, longCount - i / 3));
        // The first half runs from 40,000 down to 20,001 and the second from 60,000 down to
        // 40,001. Each half is in order by itself, yet the whole second half belongs before the
        // first.
        newestFirstInHalves.append(activeAt(id, i < longCount / 2 ? longCount - i : 2 * longCount - i));
        // The times jump about between 0 and 999, and each value occurs forty times, so ties lie
        // far apart in the list. The largest product is about 317 million, which still fits an
        // int.
        scattered.append(activeAt(id, (i * 7'919) % 1'000));
        if (i % 7 == 0)
            longPending.insert(id);
        if (i % 5 != 0)
            longPicked.insert(id);
    }
    const QList<Case> cases{
        {"nothing", {}, {}, {}},
        {"equal times keep the list order", {activeAt("b", 3), activeAt("a", 3), activeAt("c", 3)}, {}, {}},
        {"equal times among the pending",
         {activeAt("b", 3), activeAt("a", 3), activeAt("c", 3), activeAt("d", 4)},
         {"c", "a"},
         {}},
        {"missing times last, in list order",
         {noTime, activeAt("x", -5), activeAt("y", 0), activeAt("z", 2)},
         {},
         {}},
        {"a pending conversation with no time before every other",
         {activeAt("x", 9), noTime, activeAt("y", 8)},
         {"none"},
         {}},
        {"minus zero and zero are the same time",
         {activeAt("m", -0.0), activeAt("z", 0.0), activeAt("n", -0.0)},
         {},
         {}},
        {"a repeated id keeps both places, pending or not",
         {activeAt("a", 1), activeAt("b", 2), activeAt("a", 2), activeAt("a", 1)},
         {"a"},
         {}},
        {"a repeated id with equal times", {activeAt("a", 1), activeAt("a", 1), activeAt("b", 1)}, {}, {}},
        {"only the picked ones", {activeAt("a", 1), activeAt("b", 2), activeAt("c", 3)}, {"a"}, {"a", "c"}},
        {"sixty with ties and repeats", many, manyPending, manyPicked},
        {"a long list newest first", newestFirst, longPending, {}},
        {"a long list newest first, some picked", newestFirst, longPending, longPicked},
        {"a long list newest first in each half only", newestFirstInHalves, longPending, {}},
        {"a long list in no order", scattered, longPending, longPicked},
    };
    for (const Case &c : cases) {
        // A fresh model for each case, with its pending ids set before any sorting: both
        // sweepPrecedes and sweepOrder depend on them.
        auto model = makeModel();
        model->pendingUnreadValidation = c.pending;
        // An empty set stands for picking everything, so the cases that do not test the picking
        // can leave it empty.
        const auto isPicked = [&](const Conversation &conversation) {
            return c.picked.isEmpty() || c.picked.contains(conversation.id);
        };
        // Picking first keeps the list order among the chosen, so the stable sort after it settles
        // ties by the place in the original list. sweepOrder has to arrive at the same ids.
        QList<Conversation> expected;
        std::copy_if(c.conversations.cbegin(), c.conversations.cend(), std::back_inserter(expected), isPicked);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const Conversation &a, const Conversation &b) { return model->sweepPrecedes(a, b); });
        EXPECT_EQ(model->sweepOrder(c.conversations, isPicked), idsOf(expected)) << c.name;
    }
}

TEST_F(ConversationOrders, TheNameResolutionSortAgreesWithItsOrderOnALongerListOfManyTies) {
    auto model = makeModel();
    QList<Conversation> many;
    for (int i = 0; i < 60; ++i)
        many.append(activeAt(QStringLiteral("c%1").arg(i), (i * 7) % 5));
    // c31 has time 2, the middle one of the five times, and stands in the middle of the list. It
    // can reach the front only by being selected.
    model->setSelectedID("c31");

    QList<Conversation> expected = many;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Conversation &a, const Conversation &b) { return model->nameResolutionPrecedes(a, b); });
    QList<Conversation> actual = many;
    model->sortForNameResolution(actual);
    EXPECT_EQ(actual, expected);
}

TEST(Ordering, ThreadFilterIndexLookupsAndFirstWinsTable) {
    ChatMessage root = at("m1", 1);
    root.threadID = "spaces/A/threads/t";
    ChatMessage reply = at("m2", 2);
    reply.threadID = "spaces/A/threads/t";
    ChatMessage other = at("m3", 3);
    other.threadID = "spaces/A/threads/u";
    const ChatMessage unthreaded = at("m4", 4);
    // The filter keeps the order it is given: the reply stays before the root although the root is
    // older. The other thread's message and the unthreaded one drop out.
    EXPECT_EQ(idsAndTexts(AppModel::messagesOfThread({reply, unthreaded, other, root}, "spaces/A/threads/t")),
              (QStringList{"m2=hello", "m1=hello"}));
    // Asking for no thread finds nothing, not even a message that itself belongs to no thread.
    EXPECT_TRUE(AppModel::messagesOfThread({unthreaded}, QString()).isEmpty());

    const QUuid intent = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    // QUuid::toString writes lower-case digits, so this list holds the same UUID in the wrong case
    // and the lookup must miss it.
    const QList<ChatMessage> lower{at(intent.toString(QUuid::WithoutBraces), 1)};
    EXPECT_EQ(AppModel::indexOfMessage(intent, lower), std::nullopt) << "ids are upper-case UUID text";
    const QList<ChatMessage> upper{at("m1", 1), at("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 1),
                                   at("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 2)};
    // Two entries match, at 1 and 2, and the first of them is returned.
    EXPECT_EQ(AppModel::indexOfMessage(intent, upper), 1);

    const ComposeTarget target{"users/1", "spaces/A", std::nullopt};
    const SendIntent a(QUuid::createUuid(), target, "a", std::nullopt, std::nullopt, Timestamp{1}, std::nullopt,
                       SendIntent::State::prepared);
    const SendIntent b(intent, target, "b", std::nullopt, std::nullopt, Timestamp{2}, std::nullopt,
                       SendIntent::State::failed);
    // b stands at 1 and again at 2; as with messages, the first place is returned, and an unknown
    // id gives an empty optional.
    EXPECT_EQ(AppModel::indexOfIntent(intent, {a, b, b}), 1);
    EXPECT_EQ(AppModel::indexOfIntent(QUuid::createUuid(), {a, b}), std::nullopt);

    // The first name given for users/1 stays and the later Bea is dropped. Filling a QHash
    // directly from these pairs would do the opposite, since a later insert replaces the value.
    const QHash<QString, QString> lookup = firstWinsLookup({{"users/1", "Ann"}, {"users/2", "Cy"}, {"users/1", "Bea"}});
    EXPECT_EQ(lookup, (QHash<QString, QString>{{"users/1", "Ann"}, {"users/2", "Cy"}}));
}
