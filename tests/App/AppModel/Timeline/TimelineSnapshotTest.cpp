/*
 * Checks how a list of messages becomes timeline rows: replies are folded into a count on their
 * thread's root, deleted messages without replies are left out, and each row gets a render id and
 * an index. Most tests build a snapshot from a small list and compare its rows. The last one
 * changes a snapshot in place and holds it against a fresh build of the changed list, so the two
 * ways of reaching a timeline can't drift apart.
 */
#include "App/AppModel/Timeline/TimelineSnapshot.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Has no thread and no counted replies unless given; reply builds on it and only adds the mark
// that makes the message a reply.
ChatMessage root(const QString &id, std::optional<QString> threadID = std::nullopt, qint64 replyCount = 0) {
    ChatMessage message;
    message.id = id;
    message.spaceID = QStringLiteral("spaces/A");
    message.threadID = std::move(threadID);
    message.replyCount = replyCount;
    return message;
}

ChatMessage reply(const QString &id, std::optional<QString> threadID) {
    ChatMessage message = root(id, std::move(threadID));
    message.isThreadReply = true;
    return message;
}

ChatMessage deleted(ChatMessage message) {
    message.isDeleted = true;
    return message;
}

// The two parts of a row that folding decides, so a case can state its expected rows briefly.
struct Shown {
    QString id;
    qint64 replyCount;
};

QList<Shown> shownOf(const TimelineSnapshot &snapshot) {
    QList<Shown> shown;
    for (const TimelineSnapshot::Row &row : snapshot.rows())
        shown.append({row.id(), row.replyCount});
    return shown;
}

// Stands beside Shown in its namespace, where the comparison of whole lists finds it by
// argument-dependent lookup.
bool operator==(const Shown &a, const Shown &b) {
    return a.id == b.id && a.replyCount == b.replyCount;
}

// GoogleTest calls this to print a failed comparison, as a(3) for instance, instead of raw bytes.
void PrintTo(const Shown &shown, std::ostream *os) {
    *os << shown.id.toStdString() << "(" << shown.replyCount << ")";
}

} // namespace

TEST(TimelineSnapshot, FoldsRepliesIntoTheirThreadAndDropsDeletedMessagesWithoutReplies) {
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QList<Shown> shown;
    };
    // The count shown is the larger of the server's and the number of listed replies: 2 counted
    // and 3 listed give 3, while 5 counted and 1 listed give 5. A deleted root stays as long as
    // that result is above 0, so one listed reply is enough to keep it.
    const QList<Case> cases{
        {"no messages", {}, {}},
        {"only replies", {reply("r1", "t1"), reply("r2", "t2")}, {}},
        {"a reply whose root is not listed is counted but shown nowhere",
         {root("a"), reply("r1", "t9")},
         {{"a", 0}}},
        {"more replies listed than the server counted", {root("a", "t1", 2), reply("r1", "t1"), reply("r2", "t1"),
                                                         reply("r3", "t1")},
         {{"a", 3}}},
        {"fewer replies listed than the server counted", {root("a", "t1", 5), reply("r1", "t1")}, {{"a", 5}}},
        {"a root without a thread keeps its own count", {root("a", std::nullopt, 4), reply("r1", "t1")}, {{"a", 4}}},
        {"a deleted message without replies", {deleted(root("a")), root("b")}, {{"b", 0}}},
        {"a deleted root that still has replies", {deleted(root("a", "t1", 1))}, {{"a", 1}}},
        {"a deleted root with a listed reply", {deleted(root("a", "t1")), reply("r1", "t1")}, {{"a", 1}}},
        {"a reply without a thread vanishes", {root("a"), reply("r1", std::nullopt)}, {{"a", 0}}},
        {"the order given is the order shown", {root("c"), root("a"), root("b")}, {{"c", 0}, {"a", 0}, {"b", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownOf(TimelineSnapshot(c.messages, {})), c.shown);
    }
}

TEST(TimelineSnapshot, IndexesRowsByMessageIdTheFirstRowWinning) {
    // The deleted message takes no row, so b sits at 1, not 2. The second a gets row 2 but no
    // index of its own, which leaves three rows and two indices.
    const TimelineSnapshot snapshot({root("a"), deleted(root("gone")), root("b"), root("a")}, {});
    EXPECT_EQ(snapshot.rows().size(), 3);
    EXPECT_EQ(snapshot.index("a"), 0);
    EXPECT_EQ(snapshot.index("b"), 1);
    EXPECT_FALSE(snapshot.index("gone"));
    EXPECT_EQ(snapshot.rowIndices().size(), 2);
    // Read from the last row, although the index for that id points to the first.
    EXPECT_EQ(snapshot.lastMessageID(), "a");

    const TimelineSnapshot empty;
    EXPECT_TRUE(empty.rows().isEmpty() && empty.rowIndices().isEmpty());
    EXPECT_FALSE(empty.lastMessageID());
    EXPECT_FALSE(empty.index("a"));
}

TEST(TimelineSnapshot, RendersUnderTheGivenRenderIdElseTheMessageId) {
    // The entry for "absent" matches no message and must not add a row.
    const TimelineSnapshot snapshot({root("server-id"), root("b")},
                                    {{"server-id", "6F1C2A3B-0000-4000-8000-000000000001"}, {"absent", "x"}});
    // Stops the test here if rows are missing, since the lookups below would reach past the end.
    ASSERT_EQ(snapshot.rows().size(), 2);
    EXPECT_EQ(snapshot.rows().at(0).renderID, "6F1C2A3B-0000-4000-8000-000000000001");
    EXPECT_EQ(snapshot.rows().at(0).id(), "server-id");
    EXPECT_EQ(snapshot.rows().at(1).renderID, "b");
    // Lookup goes by message id even where the row renders under another one.
    EXPECT_EQ(snapshot.index("server-id"), 0);
}

TEST(TimelineSnapshot, EveryBuildHasANewRevision) {
    const QList<ChatMessage> messages{root("a", "t1"), reply("r1", "t1")};
    const TimelineSnapshot first(messages, {});
    const TimelineSnapshot second(messages, {});
    EXPECT_EQ(first.rows(), second.rows());
    EXPECT_NE(first.revision(), second.revision());
    // Holds for empty timelines as well, so a revision names one build and not its contents.
    EXPECT_NE(TimelineSnapshot().revision(), TimelineSnapshot().revision());
}

TEST(TimelineSnapshot, AChangeMadeInPlaceGivesWhatABuildOfTheChangedListGives) {
    // Only the message "confirmed" has a render id; the cases that use it show that an in-place
    // change looks it up just as a build does.
    const QHash<QString, QString> renderIDs{{"confirmed", "INTENT"}};
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        // Appended when `replaced` is empty, else put in place of the message with that id.
        ChatMessage changed;
        QString replaced;
        // Whether the snapshot is expected to make the change itself. False stands for changes it
        // refuses, which the caller has to answer with a new build.
        bool inPlace;
    };
    // An appended reply, or a replacement by one, would change another row's count, and a
    // replacement that hides or reveals a message would move the rows after it; these are refused.
    // An appended deleted message without replies counts as applied although it adds no row.
    const QList<Case> cases{
        {"appended to no messages", {}, root("a"), {}, true},
        {"appended after replies", {root("a", "t1"), reply("r1", "t1")}, root("b"), {}, true},
        {"appended root of a thread whose replies are listed", {reply("r1", "t2"), reply("r2", "t2")}, root("b", "t2"),
         {}, true},
        {"appended deleted without replies", {root("a")}, deleted(root("b")), {}, true},
        {"appended under its render id", {root("a")}, root("confirmed"), {}, true},
        {"appended reply", {root("a", "t1")}, reply("r1", "t1"), {}, false},
        {"replaced by its confirmed copy", {root("a"), root("optimistic"), root("b")}, root("confirmed"),
         "optimistic", true},
        {"replaced after a deleted row", {deleted(root("gone")), root("optimistic")}, root("confirmed"), "optimistic",
         true},
        {"replaced by a root with counted replies", {root("optimistic"), reply("r1", "t1")}, root("confirmed", "t1"),
         "optimistic", true},
        {"replaced by itself, edited", {root("a"), root("b")}, root("b", std::nullopt, 4), "b", true},
        {"replaced by a deleted message without replies", {root("a"), root("b")}, deleted(root("b")), "b", false},
        {"replaced message not shown", {root("a"), deleted(root("gone"))}, root("gone"), "gone", false},
        {"replaced by a reply", {root("a", "t1"), root("b")}, reply("b", "t1"), "b", false},
    };
    for (const Case &c : cases) {
        QList<ChatMessage> changed = c.messages;
        TimelineSnapshot snapshot(c.messages, renderIDs);
        const QUuid before = snapshot.revision();
        bool applied = false;
        if (c.replaced.isEmpty()) {
            changed.append(c.changed);
            applied = snapshot.appendMessage(c.changed, renderIDs);
        } else {
            // Each case names a message that is in its list, so the result can be dereferenced
            // without checking for the end.
            const auto at = std::find_if(changed.begin(), changed.end(),
                                         [&c](const ChatMessage &message) { return message.id == c.replaced; });
            // Copied before the overwrite, because the snapshot must be told which message it is
            // replacing.
            const ChatMessage previous = *at;
            *at = c.changed;
            applied = snapshot.replaceMessage(previous, c.changed, renderIDs);
        }
        EXPECT_EQ(applied, c.inPlace) << c.name;
        // A refused change must leave the snapshot as it was, so it is then compared with a build
        // of the untouched list.
        const TimelineSnapshot built(applied ? changed : c.messages, renderIDs);
        EXPECT_EQ(snapshot.rows(), built.rows()) << c.name;
        EXPECT_EQ(snapshot.rowIndices(), built.rowIndices()) << c.name;
        // The revision changes exactly when the change was applied, even if the rows came out
        // equal, as with the appended deleted message.
        EXPECT_EQ(snapshot.revision() != before, applied) << c.name;
    }
}
