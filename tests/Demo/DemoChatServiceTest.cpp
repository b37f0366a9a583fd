/*
 * Pins down how the demo chat service behaves in memory: its fixed sample workspace, reading,
 * sending, editing, reacting, searching and starting conversations. Most tests run the service's
 * coroutines to their end through runTask and then compare the answer with what later reads or
 * history() and spaces() show. The service takes its time from a virtual clock that moves only
 * when a test advances it, so timestamps can be compared exactly. Tests that need a state the
 * sample lacks build a service from their own conversations and messages. The sharing tests at the
 * end of the reads and marks watch the storage of Qt's implicitly shared lists.
 */
#include "Chat/ChatError.h"
#include "Demo/DemoChatService.h"
#include "Chat/GooglePeopleValidation.h"
#include "Platform/Crypto.h"
#include "Platform/Uuid.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"

#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Any fixed instant would do; the sample's times and the expected values are both counted from it.
const Timestamp kStart = Timestamp::fromSecondsSince1970(1'700'000'000);
const QString kStudio = "spaces/studio";
const QString kThumbsUp = QString::fromUtf8("\U0001F44D");
const QString kRaisedHands = QString::fromUtf8("\U0001F64C");

QString studioMessage(const QString &suffix) { return kStudio + "/messages/" + suffix; }

QStringList idsOf(const QList<ChatMessage> &messages) {
    QStringList ids;
    for (const ChatMessage &message : messages)
        ids.append(message.id);
    return ids;
}

// Runs the task and returns the error it throws, so tests can compare the whole error, or just its
// case where the wording is left open.
template <typename T>
ChatError chatErrorOf(QCoro::Task<T> task) {
    return runTaskExpecting<ChatError>(std::move(task));
}

// The default id is new on each call and so posts a new message; a test that repeats a send passes
// the id itself. The time in the intent stays kStart even after the clock has moved, which shows
// that a posted message is stamped by the service's clock.
SendIntent intentFor(const QString &spaceID, std::optional<QString> threadID, const QString &text,
                     QUuid id = QUuid::createUuid()) {
    return SendIntent(id, {"demo-account", spaceID, std::move(threadID)}, text, std::nullopt, std::nullopt, kStart,
                      std::nullopt, SendIntent::State::prepared);
}

class DemoChatServiceTest : public ::testing::Test {
protected:
    static Timestamp ago(double seconds) { return kStart.addingSeconds(-seconds); }

    // Expects everything on one page, so callers can compare the full list without following page
    // tokens.
    QList<ChatMessage> messagesOf(const QString &spaceID, std::optional<QString> threadID = std::nullopt) {
        const Page<ChatMessage> page = runTask(demo.messages(spaceID, std::move(threadID), std::nullopt, token));
        EXPECT_FALSE(page.nextPageToken);
        return page.values;
    }
    ChatMessage messageNamed(const QString &name) { return runTask(demo.message(name, token)); }
    // An unknown id records a failure and returns an empty conversation, so the test carries on
    // and its next comparison may fail as well.
    Conversation conversationNamed(const QString &id) {
        for (const Conversation &conversation : demo.spaces()) {
            if (conversation.id == id)
                return conversation;
        }
        ADD_FAILURE() << "no conversation " << id.toStdString();
        return {};
    }

    // Declared before the service built on it, so it exists first and is destroyed last. Advancing
    // it changes the times the service gives from then on.
    VirtualClock clock{kStart};
    DemoChatService demo{clock};
    CancelToken token = CancelToken::none();
};

} // namespace

TEST_F(DemoChatServiceTest, DefaultConversationsAreTheFixedSevenTimedFromCreation) {
    using Kind = Conversation::Kind;
    // Each last activity counts back from the creation of the service: Rowan's is 180 seconds
    // earlier, 1,699,999,820. The list is ordered from newest to oldest.
    const Conversation expected[] = {
        {"spaces/studio", "Design studio", Kind::space, "A little room for good ideas.", ago(0), true, true, 6,
         std::nullopt, std::nullopt},
        {"spaces/rowan", "Rowan Hale", Kind::direct, "The small details make the difference.", ago(180), true, true, 2,
         std::nullopt, std::nullopt},
        {"spaces/product", "Product team", Kind::space, QString::fromUtf8("Decisions, details, and what\u2019s next."),
         ago(600), false, false, 12, std::nullopt, std::nullopt},
        {"spaces/ezra", "Ezra Ashby", Kind::direct, QString::fromUtf8("Thanks! I\u2019ll take a look this afternoon."),
         ago(1800), false, false, 2, std::nullopt, std::nullopt},
        {"spaces/marit", "Marit Okafor", Kind::direct, "See you at the review tomorrow.", ago(3600), false, false, 2,
         std::nullopt, std::nullopt},
        {"spaces/launch", "Launch notes", Kind::space, "A home for the next chapter.", ago(7200), false, false, 8,
         std::nullopt, std::nullopt},
        {"spaces/watercooler", "The watercooler", Kind::space, "Everything in between.", ago(10000), false, false, 18,
         std::nullopt, std::nullopt},
    };
    // The page token is not looked at: the whole list comes back, where a real second page would
    // leave something out.
    const Page<Conversation> page = runTask(demo.conversations(QString("ignored"), token));
    EXPECT_EQ(page.values, QList<Conversation>(std::begin(expected), std::end(expected)));
    EXPECT_FALSE(page.nextPageToken);
}

TEST_F(DemoChatServiceTest, DefaultHistoryHoldsTheStudioMessagesThenOneWelcomePerOtherConversation) {
    const QList<ChatMessage> &history = demo.history();
    // This is the stored order, not time order: the two replies stand after message 5, although
    // reading the conversation puts them between 2 and 3. Seven studio messages and six welcomes
    // make the 13 that other tests count from.
    EXPECT_EQ(idsOf(history),
              QStringList({studioMessage("1"), studioMessage("2"), studioMessage("3"), studioMessage("4"),
                           studioMessage("5"), studioMessage("reply1"), studioMessage("reply2"),
                           "spaces/rowan/messages/welcome", "spaces/product/messages/welcome",
                           "spaces/ezra/messages/welcome", "spaces/marit/messages/welcome",
                           "spaces/launch/messages/welcome", "spaces/watercooler/messages/welcome"}));

    const ChatMessage first(studioMessage("1"), kStudio, kStudio + "/threads/1", "users/rowan", "Rowan Hale",
                            QString::fromUtf8("Morning, everyone! \u2600\uFE0F\nI\u2019ve pulled together the latest "
                                              "direction for the workspace. The goal is simple: a quieter place to do "
                                              "our best work."),
                            ago(4200), std::nullopt, {}, {{kRaisedHands, 3, std::nullopt}}, false, false, false, 0,
                            false, ChatMessage::Delivery::confirmed);
    EXPECT_EQ(history.at(0), first);
    EXPECT_FALSE(history.at(0).mentionsCaller);

    // Index 2 is studio message 3, the user's own; the edit and delete tests depend on it being
    // theirs.
    const ChatMessage &own = history.at(2);
    EXPECT_EQ(own.senderID, "demo-account");
    EXPECT_EQ(own.senderName, "You");
    EXPECT_TRUE(own.isOwn);
    EXPECT_EQ(own.text, QString::fromUtf8("Absolutely. I\u2019m refining the keyboard flow too \u2014 switching "
                                          "conversations should feel effortless."));
    // The thumbs-up count of 4, without an own reaction name, is the starting point of the
    // reaction test.
    EXPECT_EQ(history.at(4).reactions,
              QList<MessageReaction>(
                  {{QString::fromUtf8("\U0001F49A"), 2, std::nullopt}, {kThumbsUp, 4, std::nullopt}}));
    EXPECT_EQ(history.at(1).replyCount, 2);

    // In this direct chat the welcome is shown under the other person's name, while the sender id
    // stays that of users/rowan. Its text is the conversation's preview line, then an empty line
    // and the note about the demo.
    const ChatMessage ezraWelcome(
        "spaces/ezra/messages/welcome", "spaces/ezra", "spaces/ezra/threads/welcome", "users/rowan", "Ezra Ashby",
        QString::fromUtf8("Thanks! I\u2019ll take a look this afternoon.\n\nThis is a demo conversation. Try writing a "
                          "message, opening a thread, or searching for a detail."),
        ago(1800), std::nullopt, {}, {}, false, false, false, 0, false, ChatMessage::Delivery::confirmed);
    EXPECT_EQ(history.at(9), ezraWelcome);
    // Spaces show the welcome under Rowan's own name.
    EXPECT_EQ(history.at(8).senderName, "Rowan Hale");
    EXPECT_EQ(history.at(8).senderID, "users/rowan");
}

TEST_F(DemoChatServiceTest, EveryInstanceStartsFromTheSameContentShiftedToItsCreation) {
    // Starts 5000 seconds later than the fixture's clock. Shifting the one time field of each
    // record must make the two workspaces equal, so a random id or a reading of the real clock in
    // the sample would fail here.
    VirtualClock later(kStart.addingSeconds(5000));
    const DemoChatService other(later);
    // Must stop the test when the sizes differ, since the loop indexes both lists.
    ASSERT_EQ(other.history().size(), demo.history().size());
    for (qsizetype i = 0; i < demo.history().size(); ++i) {
        ChatMessage shifted = demo.history().at(i);
        shifted.createdAt = shifted.createdAt.addingSeconds(5000);
        EXPECT_EQ(other.history().at(i), shifted);
    }
    ASSERT_EQ(other.spaces().size(), demo.spaces().size());
    for (qsizetype i = 0; i < demo.spaces().size(); ++i) {
        Conversation shifted = demo.spaces().at(i);
        shifted.lastActivity = shifted.lastActivity.addingSeconds(5000);
        EXPECT_EQ(other.spaces().at(i), shifted);
    }
    EXPECT_EQ(other.demoAccount(), demo.demoAccount());
}

TEST_F(DemoChatServiceTest, AccountAndMembersAreFixed) {
    const ChatAccount account = runTask(demo.account(token));
    EXPECT_EQ(account.id, "demo-account");
    EXPECT_EQ(account.name, "You");
    EXPECT_FALSE(account.photoURL);
    // Checks the form of the address without tying the test to a particular one.
    EXPECT_TRUE(GooglePeopleValidation::isValidEmail(account.email));

    const QList<ChatMember> expected = {{"users/rowan", "Rowan Hale", std::nullopt, std::nullopt, std::nullopt},
                                        {"users/ezra", "Ezra Ashby", std::nullopt, std::nullopt, std::nullopt},
                                        {"users/marit", "Marit Okafor", std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(runTask(demo.members("spaces/studio", token)), expected);
    // An unknown conversation gets the same three people rather than an error.
    EXPECT_EQ(runTask(demo.members("spaces/nowhere", token)), expected);
}

TEST_F(DemoChatServiceTest, MessagesComeOldestFirstAndThreadsIncludeTheirRoot) {
    // Reading sorts by time, so the replies move from the end of the stored list to their place
    // after message 2.
    EXPECT_EQ(idsOf(messagesOf(kStudio)),
              QStringList({studioMessage("1"), studioMessage("2"), studioMessage("reply1"), studioMessage("reply2"),
                           studioMessage("3"), studioMessage("4"), studioMessage("5")}));
    const QList<ChatMessage> thread = messagesOf(kStudio, kStudio + "/threads/2");
    // The root belongs to its own thread and comes first; its reply count of 2 covers the replies
    // without the root.
    EXPECT_EQ(idsOf(thread), QStringList({studioMessage("2"), studioMessage("reply1"), studioMessage("reply2")}));
    EXPECT_EQ(thread.first().replyCount, 2);
    EXPECT_EQ(idsOf(messagesOf("spaces/launch")), QStringList({"spaces/launch/messages/welcome"}));
    // Listing an unknown conversation gives an empty page, whereas looking up an unknown message
    // is an error.
    EXPECT_TRUE(messagesOf("spaces/nowhere").isEmpty());
    // A thread id of one conversation does not select messages of another.
    EXPECT_TRUE(messagesOf("spaces/launch", kStudio + "/threads/2").isEmpty());
}

TEST_F(DemoChatServiceTest, MessageLookupIsByWholeCanonicalName) {
    EXPECT_EQ(messageNamed(studioMessage("4")).senderName, "Marit Okafor");
    // The name is neither trimmed nor compared without regard to case.
    EXPECT_EQ(chatErrorOf(demo.message(studioMessage("4 "), token)), ChatError::missing());
    EXPECT_EQ(chatErrorOf(demo.message("SPACES/STUDIO/MESSAGES/4", token)), ChatError::missing());

    // Names compare under canonical equivalence: a decomposed "é" finds the composed one.
    const QString composed = QString::fromUtf8("spaces/caf\u00e9/messages/1");
    // The stored name has the letter as one code point, this one as a plain "e" followed by a
    // combining accent. QString's == finds the two different, so the lookup has to treat them as
    // equal in some other way. The answer keeps the id as stored.
    const QString decomposed = QString::fromUtf8("spaces/cafe\u0301/messages/1");
    ChatMessage message = demo.history().first();
    message.id = composed;
    message.spaceID = QString::fromUtf8("spaces/caf\u00e9");
    DemoChatService custom({}, {message}, clock);
    EXPECT_EQ(runTask(custom.message(decomposed, token)).id, composed);
    // The conversation id needs the same treatment, or the list would be empty.
    EXPECT_EQ(runTask(custom.messages(QString::fromUtf8("spaces/cafe\u0301"), std::nullopt, std::nullopt, token))
                  .values.size(),
              1);
}

TEST_F(DemoChatServiceTest, AnEmptyWorkspaceHasNothingToFind) {
    DemoChatService empty({}, QList<ChatMessage>(), clock);
    EXPECT_TRUE(runTask(empty.conversations(std::nullopt, token)).values.isEmpty());
    EXPECT_TRUE(runTask(empty.messages(kStudio, std::nullopt, std::nullopt, token)).values.isEmpty());
    EXPECT_EQ(chatErrorOf(empty.message(studioMessage("1"), token)), ChatError::missing());
    EXPECT_EQ(chatErrorOf(empty.react(studioMessage("1"), kThumbsUp, token)), ChatError::missing());
    // Editing looks for a message of the user's own, and finding none is reported as a lack of
    // permission whether the message is someone else's or not there at all.
    EXPECT_EQ(chatErrorOf(empty.edit(studioMessage("3"), "x", token)), ChatError::permission());
}

TEST_F(DemoChatServiceTest, SendAppendsOnceAndStartsOrContinuesThreads) {
    const QUuid id = QUuid::createUuid();
    const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
    // Moves the clock away from the intent's kStart, so the expected creation time shows which of
    // the two the service used.
    clock.advance(10);
    const ChatMessage root = runTask(demo.send(intentFor("spaces/launch", std::nullopt, "Hello", id), token));
    // Without a thread id the message starts a thread of its own, named by the same upper-case
    // UUID as the message.
    const ChatMessage expected("spaces/launch/messages/" + upper, "spaces/launch", "spaces/launch/threads/" + upper,
                               "demo-account", "You", "Hello", kStart.addingSeconds(10), std::nullopt, {}, {}, true,
                               false, false, 0, false, ChatMessage::Delivery::confirmed);
    EXPECT_EQ(root, expected);
    EXPECT_EQ(demo.history().size(), 14);
    EXPECT_EQ(idsOf(messagesOf("spaces/launch")), QStringList({"spaces/launch/messages/welcome", expected.id}));

    // The same intent again, even after an edit, gives back what was first posted.
    runTask(demo.edit(expected.id, "Edited", token));
    // The id decides, not the text: "Other" is dropped, and the stored message comes back with its
    // later edit. This is what lets a caller repeat a send without posting twice.
    const ChatMessage again = runTask(demo.send(intentFor("spaces/launch", std::nullopt, "Other", id), token));
    EXPECT_EQ(again.text, "Edited");
    EXPECT_EQ(demo.history().size(), 14);

    const ChatMessage reply = runTask(demo.send(intentFor(kStudio, kStudio + "/threads/2", "Agreed"), token));
    EXPECT_EQ(reply.threadID, kStudio + "/threads/2");
    EXPECT_TRUE(reply.isThreadReply);
    // The count on the root stays at 2 although the thread now holds three replies; it belongs to
    // the stored message and is not recounted when a reply is sent.
    EXPECT_EQ(messageNamed(studioMessage("2")).replyCount, 2);
    EXPECT_EQ(messagesOf(kStudio, kStudio + "/threads/2").last(), reply);
    // Sending changes no conversation.
    EXPECT_EQ(conversationNamed("spaces/launch").lastActivity, ago(7200));

    // The service takes a message for a conversation it does not list, and the message can be read
    // back under that id.
    const ChatMessage stray = runTask(demo.send(intentFor("spaces/nowhere", std::nullopt, "Anyone?"), token));
    EXPECT_EQ(messagesOf("spaces/nowhere"), QList<ChatMessage>({stray}));
}

TEST_F(DemoChatServiceTest, SentMessagesKeepTimeOrderAgainstOlderAndNewerHistory) {
    // History out of time order, partly newer than the clock.
    ChatMessage late = demo.history().first();
    late.id = "spaces/x/messages/late";
    late.spaceID = "spaces/x";
    late.createdAt = kStart.addingSeconds(20);
    ChatMessage early = late;
    early.id = "spaces/x/messages/early";
    early.createdAt = kStart.addingSeconds(-20);
    ChatMessage same = late;
    same.id = "spaces/x/messages/same";
    same.createdAt = kStart;
    // The times are 20 seconds after, equal to and 20 seconds before kStart, handed over in that
    // order, so the stored order is the reverse of the expected one.
    DemoChatService custom({}, {late, same, early}, clock);
    const QStringList before = idsOf(runTask(custom.messages("spaces/x", std::nullopt, std::nullopt, token)).values);
    EXPECT_EQ(before, QStringList({early.id, same.id, late.id}));

    // The clock has not moved, so this message is stamped kStart and ties with "same".
    const ChatMessage sent = runTask(custom.send(intentFor("spaces/x", std::nullopt, "now"), token));
    // Equal times keep history order: after "same", before "late".
    EXPECT_EQ(idsOf(runTask(custom.messages("spaces/x", std::nullopt, std::nullopt, token)).values),
              QStringList({early.id, same.id, sent.id, late.id}));
}

TEST_F(DemoChatServiceTest, SendRefusesAFileThatWasNotUploaded) {
    // The intent names a file but carries no upload, so it is refused for that reason.
    SendIntent withFile(QUuid::createUuid(), {"demo-account", kStudio, std::nullopt}, "file",
                        QUrl::fromLocalFile("/tmp/file.txt"), std::nullopt, kStart, std::nullopt,
                        SendIntent::State::prepared);
    EXPECT_EQ(chatErrorOf(demo.send(withFile, token)),
              ChatError::invalidInput("Upload the staged attachment before posting this demo message."));
    // Now there is an upload, but under a name this service never gave out. It is a different
    // error, because here the user has to attach the file again.
    withFile.uploadedAttachment = UploadedAttachment{"demo/attachments/UNKNOWN", std::nullopt};
    EXPECT_EQ(chatErrorOf(demo.send(withFile, token)),
              ChatError::invalidInput("The demo attachment reference is no longer available. Attach the file again."));
    // Neither refused send may leave a message behind.
    EXPECT_EQ(demo.history().size(), 13);
}

TEST_F(DemoChatServiceTest, OnlyOwnMessagesCanBeEditedOrDeleted) {
    EXPECT_EQ(chatErrorOf(demo.edit(studioMessage("1"), "Mine now", token)), ChatError::permission());
    EXPECT_EQ(chatErrorOf(demo.deleteMessage(studioMessage("1"), token)), ChatError::permission());
    // An unknown message gives the same error as someone else's, so a caller cannot tell the two
    // apart from it.
    EXPECT_EQ(chatErrorOf(demo.edit(studioMessage("missing"), "x", token)), ChatError::permission());
    EXPECT_EQ(messageNamed(studioMessage("1")).text, demo.history().first().text);

    // Sets the edit apart from the creation of the sample, so the update time can be told from the
    // other times.
    clock.advance(42);
    // Two spaces are stored as they are: text is neither trimmed nor refused for being blank.
    const ChatMessage edited = runTask(demo.edit(studioMessage("3"), "  ", token));
    EXPECT_EQ(edited.text, "  ");
    EXPECT_EQ(edited.updatedAt, kStart.addingSeconds(42));
    EXPECT_EQ(messageNamed(studioMessage("3")), edited);
}

TEST_F(DemoChatServiceTest, DeletingKeepsTheMessageMarkedAndHidesItFromSearch) {
    // The word must be found once before the deletion, or the empty result afterwards would prove
    // nothing.
    ASSERT_EQ(runTask(demo.search({"refining", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
                                  std::nullopt, token))
                  .values.size(),
              1);
    // Makes sure the message has a reaction for the deletion to clear.
    runTask(demo.react(studioMessage("3"), kThumbsUp, token));
    runTask(demo.deleteMessage(studioMessage("3"), token));

    const ChatMessage deleted = messageNamed(studioMessage("3"));
    EXPECT_TRUE(deleted.isDeleted);
    EXPECT_TRUE(deleted.text.isEmpty());
    EXPECT_TRUE(deleted.reactions.isEmpty());
    // A deleted message keeps its place in the conversation, emptied and marked, so replies and
    // order around it are not disturbed.
    EXPECT_TRUE(idsOf(messagesOf(kStudio)).contains(studioMessage("3")));
    EXPECT_TRUE(runTask(demo.search({"refining", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
                                    std::nullopt, token))
                    .values.isEmpty());

    // An edit of a deleted message changes its text but leaves it deleted.
    const ChatMessage edited = runTask(demo.edit(studioMessage("3"), "Back?", token));
    EXPECT_TRUE(edited.isDeleted);
    EXPECT_EQ(edited.text, "Back?");
}

TEST_F(DemoChatServiceTest, ReactingAddsOneOwnReactionPerEmojiAndRemovingUndoesIt) {
    // Message 5 has four thumbs-ups from others, so the user's makes five.
    const MessageReaction added = runTask(demo.react(studioMessage("5"), kThumbsUp, token));
    EXPECT_EQ(added.emoji, kThumbsUp);
    EXPECT_EQ(added.count, 5);
    ASSERT_TRUE(added.ownReactionName);
    EXPECT_TRUE(added.ownReactionName->startsWith(studioMessage("5") + "/reactions/"));
    // The own reaction's name is the message's name, "/reactions/" and a fresh UUID;
    // removeReaction later finds the reaction by this name alone.
    EXPECT_TRUE(isUuid(added.ownReactionName->mid((studioMessage("5") + "/reactions/").size())));

    // Reacting again must give the same name and a count of 5, not 6.
    EXPECT_EQ(runTask(demo.react(studioMessage("5"), kThumbsUp, token)), added);

    runTask(demo.removeReaction(*added.ownReactionName, token));
    // The count returns to 4 and the own name is gone, while the entry stays because others still
    // use the emoji.
    EXPECT_EQ(messageNamed(studioMessage("5")).reactions.last(), (MessageReaction{kThumbsUp, 4, std::nullopt}));

    // A new emoji adds a third entry with a count of one. Taking that one away must remove the
    // entry itself, leaving two, rather than an emoji with a count of zero.
    const MessageReaction party = runTask(demo.react(studioMessage("5"), QString::fromUtf8("\U0001F389"), token));
    EXPECT_EQ(party.count, 1);
    EXPECT_EQ(messageNamed(studioMessage("5")).reactions.size(), 3);
    runTask(demo.removeReaction(*party.ownReactionName, token));
    EXPECT_EQ(messageNamed(studioMessage("5")).reactions.size(), 2);

    // Any message can be reacted to; an unknown one cannot, and an unknown name removes nothing.
    EXPECT_EQ(runTask(demo.react(studioMessage("1"), kRaisedHands, token)).count, 4);
    EXPECT_EQ(chatErrorOf(demo.react(studioMessage("9"), kThumbsUp, token)), ChatError::missing());
    // A cheap snapshot: the list is shared until one side is written to, and the comparison then
    // covers every message.
    const QList<ChatMessage> before = demo.history();
    runTask(demo.removeReaction("spaces/studio/messages/5/reactions/unknown", token));
    EXPECT_EQ(demo.history(), before);
}

TEST_F(DemoChatServiceTest, ReactionParticipantsOfTheFixture) {
    const Page<ReactionParticipant> page =
        runTask(demo.reactionParticipants(studioMessage("1"), kRaisedHands, std::nullopt, token));
    ASSERT_EQ(page.values.size(), 3);
    // The first 16 hex digits of the SHA-256 of the message id, a bar and the emoji. The ids of
    // the made-up reactors depend on both, so they are the same on every call and differ between
    // emojis.
    const QString key = crypto::sha256Hex((studioMessage("1") + "|" + kRaisedHands).toUtf8()).left(16);
    // These people are made up to match the count of 3 and are not the members: the second is Ezra
    // Hale, while the directory has Ezra Ashby.
    const char *names[] = {"Rowan Hale", "Ezra Hale", "Marit Hale"};
    for (int i = 0; i < 3; ++i) {
        const ReactionParticipant &participant = page.values.at(i);
        EXPECT_EQ(participant.id, studioMessage("1") + "/reactions/demo-" + key + "-" + QString::number(i));
        EXPECT_EQ(participant.user, (ChatMember{"users/demo-reactor-" + QString::number(i), names[i], std::nullopt,
                                                std::nullopt, QString("HUMAN")}));
    }
    EXPECT_FALSE(page.nextPageToken);

    // An emoji nobody has used on an existing message gives an empty page; an empty emoji, an
    // unknown message and a deleted one are errors.
    EXPECT_TRUE(
        runTask(demo.reactionParticipants(studioMessage("1"), kThumbsUp, std::nullopt, token)).values.isEmpty());
    // Compares only the case, so the wording of this message can change without failing the test.
    EXPECT_EQ(chatErrorOf(demo.reactionParticipants(studioMessage("1"), "", std::nullopt, token)).errorCase(),
              ChatError::Case::invalidInput);
    EXPECT_EQ(chatErrorOf(demo.reactionParticipants(studioMessage("9"), kThumbsUp, std::nullopt, token)),
              ChatError::missing());
    runTask(demo.deleteMessage(studioMessage("3"), token));
    EXPECT_EQ(chatErrorOf(demo.reactionParticipants(studioMessage("3"), kThumbsUp, std::nullopt, token)),
              ChatError::missing());
}

TEST_F(DemoChatServiceTest, ReactionParticipantsPageThroughTheUserAndSyntheticReactors) {
    ChatMessage popular = demo.history().first();
    // A count of 30 with an own reaction name means the user and 29 made-up reactors, numbered 0
    // to 28. That is more than one page, which the sample's own reactions never reach.
    popular.reactions = {{kThumbsUp, 30, QString("spaces/studio/messages/1/reactions/mine")}};
    DemoChatService custom({}, {popular}, clock);
    // A page token is this prefix followed by the offset of the next entry. The hash ties the
    // token to one message and one emoji.
    const QString prefix =
        "demo-reactions-" + crypto::sha256Hex((popular.id + "|" + kThumbsUp).toUtf8()).left(16) + "-";

    const Page<ReactionParticipant> first =
        runTask(custom.reactionParticipants(popular.id, kThumbsUp, std::nullopt, token));
    // The first page holds 25 entries: the user first, under the real reaction name, then reactors
    // 0 to 23. Counting the user shifts the numbers by one, so the entry at index 13 is reactor
    // 12.
    ASSERT_EQ(first.values.size(), 25);
    EXPECT_EQ(first.values.first().id, "spaces/studio/messages/1/reactions/mine");
    EXPECT_EQ(first.values.first().user, (ChatMember{"demo-account", "You", custom.demoAccount().email, std::nullopt,
                                                     QString("HUMAN")}));
    EXPECT_EQ(first.values.at(1).user.id, "users/demo-reactor-0");
    EXPECT_EQ(first.values.last().user.id, "users/demo-reactor-23");
    EXPECT_EQ(first.values.at(13).user.name, "Ashby Ashby");
    EXPECT_EQ(first.nextPageToken, prefix + "25");

    const Page<ReactionParticipant> second =
        runTask(custom.reactionParticipants(popular.id, kThumbsUp, first.nextPageToken, token));
    // Offset 25 leaves 30 - 25 = 5 entries, reactors 24 to 28, and no further token.
    ASSERT_EQ(second.values.size(), 5);
    EXPECT_EQ(second.values.first().user.id, "users/demo-reactor-24");
    EXPECT_EQ(second.values.last().user.id, "users/demo-reactor-28");
    EXPECT_FALSE(second.nextPageToken);

    // An offset equal to the total is still valid and gives an empty page; 31 is the first one
    // past the end.
    EXPECT_TRUE(runTask(custom.reactionParticipants(popular.id, kThumbsUp, prefix + "30", token)).values.isEmpty());
    const QString otherPrefix =
        "demo-reactions-" + crypto::sha256Hex(("spaces/other|" + kThumbsUp).toUtf8()).left(16) + "-";
    // In turn: past the end, negative, without a number, a number with a letter after it, a token
    // made for another message, and a number without the prefix. Each must be refused instead of
    // being read as some nearby offset.
    for (const QString &bad : {prefix + "31", prefix + "-1", prefix, prefix + "2x", otherPrefix + "5", QString("25")}) {
        EXPECT_EQ(chatErrorOf(custom.reactionParticipants(popular.id, kThumbsUp, bad, token)),
                  ChatError::invalidInput("This reaction page is no longer available."))
            << bad.toStdString();
    }
}

TEST_F(DemoChatServiceTest, SearchMatchesTextWithoutRegardToCase) {
    // Fills in a sender, both flags and a page token on purpose: the results below must come out
    // the same as if they were not there. Only the text and the conversation narrow the search.
    const auto search = [this](const QString &text, std::optional<QString> spaceID = std::nullopt) {
        const Page<ChatMessage> page = runTask(demo.search(
            {text, std::move(spaceID), QString("users/ignored"), std::nullopt, std::nullopt, true, true},
            QString("ignored"), token));
        EXPECT_FALSE(page.nextPageToken);
        return idsOf(page.values);
    };
    // Hits follow the stored order: reply2 comes after message 4, although reading the
    // conversation shows it earlier.
    EXPECT_EQ(search("REVIEW"),
              QStringList({studioMessage("4"), studioMessage("reply2"), "spaces/marit/messages/welcome"}));
    EXPECT_EQ(search("REVIEW", QString("spaces/marit")), QStringList({"spaces/marit/messages/welcome"}));
    // An empty text finds nothing, although every message contains it.
    EXPECT_TRUE(search("").isEmpty());
    EXPECT_TRUE(search("no such words").isEmpty());
}

TEST_F(DemoChatServiceTest, MarkReadClearsUnreadOfOneConversation) {
    runTask(demo.markRead("spaces/rowan", kStart, token));
    EXPECT_FALSE(conversationNamed("spaces/rowan").unread);
    EXPECT_TRUE(conversationNamed("spaces/studio").unread);
    const QList<Conversation> before = demo.spaces();
    // Marking an unknown conversation is no error and changes nothing.
    runTask(demo.markRead("spaces/nowhere", kStart, token));
    EXPECT_EQ(demo.spaces(), before);
}

// A workspace handed over, like the QA scale fixture, stays shared with whoever made it until a
// change is written: a look that changes nothing must not copy every record.
TEST(DemoChatServiceSharing, OnlyAChangeCopiesTheWorkspaceHandedOver) {
    const DemoChatService original;
    // Kept const so that reading it through first() cannot detach it; a detached list would fail
    // the sharing check below whatever the service did.
    const QList<Conversation> spaces = original.spaces();
    QList<ChatMessage> history = original.history();
    // Gives the message an own reaction that can be removed later. The non-const first() detaches
    // this list from the original's, so it has to happen before the hand-over; afterwards it would
    // end the sharing under test.
    history.first().reactions = {{kThumbsUp, 1, studioMessage("1") + "/reactions/own"}};
    const CancelToken token = CancelToken::none();
    DemoChatService demo(spaces, history);
    // A conversation that is already read, so marking it read changes nothing and must not cause a
    // write.
    const auto read = std::find_if(spaces.cbegin(), spaces.cend(), [](const Conversation &c) { return !c.unread; });
    ASSERT_TRUE(spaces.first().unread);
    ASSERT_NE(read, spaces.cend());

    // Three calls that change nothing: a conversation already read, one that does not exist and a
    // reaction nobody made. After them both lists must still use the storage handed over.
    runTask(demo.markRead(read->id, kStart, token));
    runTask(demo.markRead("spaces/nowhere", kStart, token));
    runTask(demo.removeReaction(studioMessage("1") + "/reactions/unknown", token));
    EXPECT_TRUE(demo.spaces().isSharedWith(spaces));
    EXPECT_TRUE(demo.history().isSharedWith(history));

    // Two real changes, one for each list. The service now works on copies of its own, so the
    // lists kept here must show the old state.
    runTask(demo.markRead(spaces.first().id, kStart, token));
    runTask(demo.removeReaction(studioMessage("1") + "/reactions/own", token));
    EXPECT_FALSE(demo.spaces().first().unread);
    EXPECT_TRUE(spaces.first().unread) << "the maker's list is left as it was";
    EXPECT_TRUE(demo.history().first().reactions.isEmpty());
    EXPECT_EQ(history.first().reactions.size(), 1);
}

// A caller holding the list answered last (a merge of the fetched page) lets go of it soon: marks
// given meanwhile wait for that instead of copying every conversation, and are answered all the same.
TEST(DemoChatServiceSharing, ReadMarksWaitWhileACallerHoldsTheList) {
    const CancelToken token = CancelToken::none();
    {
        DemoChatService demo;
        // Remembers where the service's list is stored; the same address at the end proves that no
        // copy was made on the way.
        const Conversation *storage = demo.spaces().constData();
        QList<Conversation> held = runTask(demo.conversations(std::nullopt, token)).values;
        // Reads with at(), because operator[] on a non-const list would detach it and so end the
        // sharing this test needs.
        ASSERT_TRUE(held.at(0).unread && held.at(1).unread);
        // The list has a second holder now, and writing the mark at once would copy it. The
        // service has to remember the mark instead.
        runTask(demo.markRead(held.at(0).id, kStart, token));
        runTask(demo.markRead(held.at(1).id, kStart, token));
        EXPECT_TRUE(held.at(0).unread && held.at(1).unread) << "the caller's list is left as it was";
        // Dropping the caller's reference leaves the service as the sole holder, so the next
        // request can write both marks without a copy.
        held = {};
        const QList<Conversation> answered = runTask(demo.conversations(std::nullopt, token)).values;
        EXPECT_FALSE(answered.at(0).unread);
        EXPECT_FALSE(answered.at(1).unread);
        EXPECT_EQ(answered.constData(), storage) << "written in place once the caller let go";
    }
    {
        // Asked again while the caller still holds the list, the answer carries the mark.
        DemoChatService demo;
        const QList<Conversation> held = runTask(demo.conversations(std::nullopt, token)).values;
        // This time the list is held to the end, so the mark cannot wait for its release: the next
        // answer has to show it while the held list keeps its old state.
        runTask(demo.markRead(held.at(0).id, kStart, token));
        EXPECT_FALSE(runTask(demo.conversations(std::nullopt, token)).values.at(0).unread);
        EXPECT_FALSE(demo.spaces().at(0).unread);
        EXPECT_TRUE(held.at(0).unread);
    }
}

TEST_F(DemoChatServiceTest, PeopleSearchTheDirectoryByNameOrAddress) {
    const auto names = [this](const QString &query) {
        QStringList found;
        for (const ChatPerson &person : runTask(demo.people(query, token)))
            found.append(person.name);
        return found;
    };
    // Only one letter is left after trimming, and nothing is found, although "r" occurs in Rowan
    // and in Marit.
    EXPECT_TRUE(names(" r ").isEmpty());
    EXPECT_EQ(names("Okafor"), QStringList({"Marit Okafor"}));
    // Spaces and line breaks around the query are dropped before it is compared.
    EXPECT_EQ(names("  ezra\n"), QStringList({"Ezra Ashby"}));
    EXPECT_EQ(names("HALE"), QStringList({"Rowan Hale"}));
    // Every address is on the same domain.
    const QString domain = demo.demoAccount().email.section('@', 1);
    EXPECT_EQ(names(domain.toUpper()), QStringList({"Rowan Hale", "Ezra Ashby", "Marit Okafor"}));

    const QList<ChatPerson> marit = runTask(demo.people("marit", token));
    ASSERT_EQ(marit.size(), 1);
    EXPECT_EQ(marit.first().id, "users/marit");
    EXPECT_EQ(marit.first().email, "marit@" + domain);
    EXPECT_FALSE(marit.first().photoURL);
}

TEST_F(DemoChatServiceTest, CreatingGroupsAlwaysMakesANewConversationAtTheFront) {
    const QList<ChatPerson> pair = {GooglePeopleValidation::person("ann@example.com"),
                                    GooglePeopleValidation::person("bo@example.com")};
    // Moves the clock so that the group's last activity can be told from the sample's times.
    clock.advance(7);
    const Conversation group = runTask(demo.createConversation(pair, token));
    EXPECT_TRUE(group.id.startsWith("spaces/demo-group-"));
    EXPECT_TRUE(isUuid(group.id.mid(QString("spaces/demo-group-").size())));
    // The name is made of the two addresses in the order given, and the count of 3 is those two
    // people and the user.
    EXPECT_EQ(group, (Conversation{group.id, "ann@example.com, bo@example.com", Conversation::Kind::group, "",
                                   kStart.addingSeconds(7), false, false, 3, std::nullopt, std::nullopt}));
    EXPECT_EQ(demo.spaces().first(), group);

    const Conversation again = runTask(demo.createConversation(pair, token));
    // The same people again make a second group, unlike a direct message, which is found again.
    // Seven conversations become nine, and the newer group pushes the first to index 1.
    EXPECT_NE(again.id, group.id);
    EXPECT_EQ(demo.spaces().size(), 9);
    EXPECT_EQ(demo.spaces().at(1), group);

    EXPECT_EQ(chatErrorOf(demo.createConversation({}, token)).errorCase(), ChatError::Case::invalidInput);
    // One person given twice is refused rather than reduced to a direct message.
    EXPECT_EQ(chatErrorOf(demo.createConversation({pair.first(), pair.first()}, token)),
              ChatError::invalidInput("Choose each person only once."));
    EXPECT_EQ(demo.spaces().size(), 9);
}

TEST_F(DemoChatServiceTest, DirectMessagesAreFoundAgainByTheExactAddress) {
    const Conversation direct = runTask(demo.createDirectMessage("Ann@Example.com", token));
    // The typed spelling is kept as the name, the count is the other person and the user, and the
    // id has no group prefix.
    EXPECT_EQ(direct, (Conversation{direct.id, "Ann@Example.com", Conversation::Kind::direct, "", kStart, false,
                                    false, 2, std::nullopt, std::nullopt}));
    EXPECT_TRUE(isUuid(direct.id.mid(QString("spaces/").size())));
    EXPECT_EQ(runTask(demo.createDirectMessage("Ann@Example.com", token)), direct);
    // Capitals count when an existing direct message is looked for, so the lower-case spelling
    // opens another conversation. Together with the first that makes 7 + 2 = 9.
    EXPECT_NE(runTask(demo.createDirectMessage("ann@example.com", token)).id, direct.id);
    EXPECT_EQ(demo.spaces().size(), 9);

    // One chosen person gives the direct message with their address as stored.
    const Conversation chosen =
        runTask(demo.createConversation({GooglePeopleValidation::person(" Ann@Example.com ")}, token));
    // The spaces around the address are gone and its capitals kept, so this finds the conversation
    // made above instead of adding a tenth.
    EXPECT_EQ(chosen, direct);

    EXPECT_EQ(chatErrorOf(demo.createDirectMessage("not an address", token)),
              ChatError::invalidInput("Enter a complete email address."));
    // A directory person has no address here: the digits alone are no address.
    EXPECT_EQ(chatErrorOf(demo.createConversation({{"users/12345", "Dir Person", std::nullopt, std::nullopt}}, token)),
              ChatError::invalidInput("Enter a complete email address."));
    EXPECT_EQ(demo.spaces().size(), 9);
}

TEST_F(DemoChatServiceTest, MeetingsCannotBeCreated) {
    // The demo answers with an error instead of a made-up link that would lead nowhere.
    EXPECT_EQ(chatErrorOf(demo.createMeeting(token)),
              ChatError::unsupported(
                  "Connect a Google account to create a real Meet link. Demo mode does not create meetings."));
}

TEST_F(DemoChatServiceTest, RepeatedIdsAreSearchedInHistoryOrderForTheFirstThatFits) {
    // Only a workspace handed in can repeat an id; each lookup takes the first message that fits.
    ChatMessage theirs = demo.history().first();
    // The first message is deleted, not the user's and has a count of 7; the second shares its id
    // but is the user's own, is not deleted and keeps the sample's count of 3. Each lookup below
    // can therefore be told by its result.
    theirs.isDeleted = true;
    theirs.text = "theirs";
    theirs.reactions = {{kRaisedHands, 7, std::nullopt}};
    ChatMessage mine = demo.history().first();
    mine.isOwn = true;
    mine.text = "mine";
    DemoChatService custom({}, {theirs, mine}, clock);
    // A plain lookup accepts deleted messages and so stops at the first.
    EXPECT_EQ(runTask(custom.message(theirs.id, token)).text, "theirs");
    // Participants skip the deleted message; three entries instead of seven show that the second
    // one was used.
    EXPECT_EQ(runTask(custom.reactionParticipants(theirs.id, kRaisedHands, std::nullopt, token)).values.size(), 3);
    // Editing passes over the message that is not the user's, changes the second and leaves the
    // first as it was.
    EXPECT_EQ(runTask(custom.edit(theirs.id, "edited", token)).text, "edited");
    EXPECT_EQ(custom.history().at(0).text, "theirs");
    EXPECT_EQ(custom.history().at(1).text, "edited");
}
