/*
 * Checks the generator that turns aggregate counts into a repeatable set of conversations and
 * messages, and the decoding of those counts from JSON. A test builds a configuration with the
 * local helper, runs the asynchronous generator to completion with a message limit and a fixed
 * current time, and compares counts, ids, kinds or times with values worked out by hand. Demo
 * conversations and their existing messages, called seeds here, come first in the result;
 * synthetic ones fill up the rest. Expected times are offsets from one constant, so the outcome
 * does not depend on the clock.
 */
#include "Chat/ChatError.h"
#include "Demo/DemoChatService.h"
#include "Demo/QAScaleConfiguration.h"
#include "Demo/QAScaleFixture.h"
#include "Platform/LaunchEnvironment.h"
#include "Platform/Paths.h"
#include "Platform/Uuid.h"
#include "support/AsyncTestHelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

using namespace orvane;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'700'000'000);

// Leaves the cached and sampled count lists empty; tests that need reference counts set them on
// the returned value.
QAScaleConfiguration configuration(qint64 conversations, qint64 messages, qint64 largest = 0,
                                   QMap<QString, qint64> kinds = {}) {
    QAScaleConfiguration result;
    result.conversationCount = conversations;
    result.conversationKinds = std::move(kinds);
    result.benchmarkMessageCount = messages;
    result.largestObservedConversationMessageCount = largest;
    return result;
}

// Blocks until the generator's task is done, with a token that is not cancelled. Tests for refused
// input and cancellation call the generator directly because they expect an error.
QAScaleFixture generate(const QAScaleConfiguration &configuration, qint64 limit = 100'000, Timestamp now = kNow) {
    return runTask(QAScaleFixture::generate(configuration, limit, now, CancelToken::none()));
}

// Message counts per conversation, in conversation order.
QList<qint64> countsOf(const QAScaleFixture &fixture) {
    QHash<QString, qint64> byConversation;
    for (const ChatMessage &message : fixture.messages.toList())
        byConversation[message.spaceID] += 1;
    QList<qint64> counts;
    // Walking the conversations rather than the hash keeps their order, and value() gives 0 for a
    // conversation without messages, so the result has one entry per conversation.
    for (const Conversation &conversation : fixture.conversations)
        counts.append(byConversation.value(conversation.id));
    return counts;
}

QStringList idsOf(const QList<ChatMessage> &messages) {
    QStringList ids;
    for (const ChatMessage &message : messages)
        ids.append(message.id);
    return ids;
}

QList<Conversation::Kind> kindsOf(const QAScaleFixture &fixture) {
    QList<Conversation::Kind> kinds;
    for (const Conversation &conversation : fixture.conversations)
        kinds.append(conversation.kind);
    return kinds;
}

} // namespace

TEST(QAScaleFixture, OutOfRangeConfigurationsAreRefused) {
    // Each entry breaks one rule of an otherwise valid input. 100'001 is one above the largest
    // accepted conversation count; the others use a negative number, including one hidden behind a
    // valid count in a list.
    const std::function<void(QAScaleConfiguration &, qint64 &)> breakers[] = {
        [](QAScaleConfiguration &c, qint64 &) { c.conversationCount = 100'001; },
        [](QAScaleConfiguration &c, qint64 &) { c.conversationCount = -1; },
        [](QAScaleConfiguration &c, qint64 &) { c.benchmarkMessageCount = -1; },
        [](QAScaleConfiguration &c, qint64 &) { c.largestObservedConversationMessageCount = -1; },
        [](QAScaleConfiguration &c, qint64 &) { c.conversationKinds.insert("SPACE", -1); },
        [](QAScaleConfiguration &c, qint64 &) { c.cachedConversationMessageCountsAscending = {1, -1}; },
        [](QAScaleConfiguration &c, qint64 &) { c.sampledConversationMessageCountsAscending = {-5}; },
        [](QAScaleConfiguration &, qint64 &limit) { limit = -1; },
    };
    for (const auto &breakRule : breakers) {
        // A fresh configuration and limit per round keep an earlier breakage from causing the
        // refusal.
        QAScaleConfiguration broken = configuration(10, 10);
        qint64 limit = 100;
        breakRule(broken, limit);
        EXPECT_EQ(runTaskExpecting<ChatError>(QAScaleFixture::generate(broken, limit, kNow, CancelToken::none())),
                  ChatError::invalidInput("Invalid aggregate QA scale configuration."));
    }
}

// Sits exactly on the upper bound for conversations and on the message limit, so a check that used
// "less than" instead of "at most" would fail here.
TEST(QAScaleFixture, TheLargestConfigurationIsAcceptedAndNumbersEveryConversation) {
    const QAScaleFixture fixture = generate(configuration(100'000, 100'000));
    ASSERT_EQ(fixture.conversations.size(), 100'000);
    EXPECT_EQ(fixture.messages.size(), 100'000);
    // The number in the id is the index plus one, and the zero padding to five digits is a minimum
    // width: index 7 gives 00008, index 99'999 gives the six digits 100000.
    EXPECT_EQ(fixture.conversations.last().id, "spaces/qa-scale-100000");
    // Conversations lie 30 seconds apart going back from the current time, so the last is
    // 2'999'970 seconds old.
    EXPECT_EQ(fixture.conversations.last().lastActivity, kNow.addingSeconds(-30.0 * 99'999));

    // A demo service built over it loads the largest conversation in time order.
    DemoChatService demo(fixture.conversations, fixture.messages);
    const QList<ChatMessage> messages =
        runTask(demo.messages(fixture.conversations.first().id, std::nullopt, std::nullopt, CancelToken::none()))
            .values;
    EXPECT_EQ(messages.size(), countsOf(fixture).first());
    EXPECT_TRUE(std::is_sorted(messages.begin(), messages.end(),
                               [](const ChatMessage &a, const ChatMessage &b) { return a.createdAt < b.createdAt; }));
}

// With no conversation to hold them no messages are made, yet the requested count and the limit
// are still reported as given.
TEST(QAScaleFixture, NoConversationsMeansNoMessages) {
    const QAScaleFixture fixture = generate(configuration(0, 5000));
    EXPECT_TRUE(fixture.conversations.isEmpty());
    EXPECT_EQ(fixture.messages.size(), 0);
    EXPECT_EQ(fixture.requestedMessageCount, 5000);
    EXPECT_EQ(fixture.messageLimit, 100'000);
}

TEST(QAScaleFixture, DemoConversationsComeFirstWithTheirFlagsReset) {
    const DemoChatService demo;
    const QAScaleFixture fixture = generate(configuration(3, 0));
    ASSERT_EQ(fixture.conversations.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Starts from the demo's own conversation and overrides three fields, so the comparison
        // also proves that the remaining fields are taken over unchanged.
        Conversation expected = demo.spaces().at(i);
        expected.lastActivity = kNow.addingSeconds(-30.0 * i);
        // Among these three the first alone is unread and the first two are favorites, whatever
        // the demo had set.
        expected.unread = i == 0;
        expected.favorite = i < 2;
        EXPECT_EQ(fixture.conversations.at(i), expected);
    }
}

TEST(QAScaleFixture, SyntheticConversationsAreNumberedAndPreferSpacesEveryThirdIndex) {
    const QAScaleFixture fixture = generate(configuration(10, 0));
    const Conversation &eighth = fixture.conversations.at(7);
    // Index 7 is the first synthetic conversation, after seven from the demo. Its activity is 7 *
    // 30 = 210 seconds back, and as 7 is not a multiple of three it is direct; index 9 below is
    // one and becomes a space.
    EXPECT_EQ(eighth, (Conversation{"spaces/qa-scale-00008", "Synthetic conversation 00008", Conversation::Kind::direct,
                                    "Synthetic scale fixture", kNow.addingSeconds(-210), false, false, 4, std::nullopt,
                                    std::nullopt}));
    EXPECT_EQ(fixture.conversations.at(9).kind, Conversation::Kind::space);
    EXPECT_TRUE(fixture.conversations.at(9).unread);
}

TEST(QAScaleFixture, ConfiguredKindsAreHandedOutInCandidateOrder) {
    // Three kinds are configured for five conversations. The two groups are handed out first,
    // UNKNOWN turns up as a space in third place, and the two conversations past the configured
    // total are direct.
    const QAScaleFixture fixture = generate(configuration(5, 0, 0, {{"GROUP_CHAT", 2}, {"UNKNOWN", 1}}));
    using Kind = Conversation::Kind;
    EXPECT_EQ(kindsOf(fixture), QList<Kind>({Kind::group, Kind::group, Kind::space, Kind::direct, Kind::direct}));

    // A name that matches no kind still counts, so every conversation becomes a space.
    const QAScaleFixture foreign = generate(configuration(4, 0, 0, {{"ROOM", 1}}));
    EXPECT_EQ(kindsOf(foreign), QList<Kind>({Kind::space, Kind::space, Kind::space, Kind::space}));

    // Configured counts may exceed the number of conversations; the two left over have no effect.
    const QAScaleFixture direct = generate(configuration(3, 0, 0, {{"DIRECT_MESSAGE", 5}}));
    EXPECT_EQ(kindsOf(direct), QList<Kind>({Kind::direct, Kind::direct, Kind::direct}));
}

TEST(QAScaleFixture, TheBudgetIsTheRequestedCountUpToTheLimit) {
    const QAScaleFixture small = generate(configuration(20, 1000));
    EXPECT_EQ(small.messages.size(), 1000);
    // The request is cut to the limit when messages are made, but the fixture still reports the
    // uncut 250'000 so that a caller can tell the two apart.
    const QAScaleFixture capped = generate(configuration(20, 250'000));
    EXPECT_EQ(capped.messages.size(), 100'000);
    EXPECT_EQ(capped.requestedMessageCount, 250'000);
    EXPECT_EQ(capped.messageLimit, 100'000);
    // A limit of zero is valid, unlike a negative one, and drops even the demo's seeds.
    EXPECT_EQ(generate(configuration(20, 1000), 0).messages.size(), 0);
}

TEST(QAScaleFixture, TargetsFollowTheReferenceCountsAndSpreadTheRest) {
    const struct {
        QAScaleConfiguration configuration;
        QList<qint64> counts;
    } cases[] = {
        // Demo seeds 7, 1, 1, 1: the largest observed count first, the rest spread evenly.
        {configuration(4, 31, 10), {10, 7, 7, 7}},
        // The cached counts (larger sum) in descending order; what is left goes past them.
        {[] {
             // The cached counts sum to 37 and the sampled to 30, so the cached ones win although
             // 30 is the larger single count. The remaining 63 messages go to the other seven
             // conversations, 9 each. The largest observed count of 5 changes nothing, as the
             // first conversation already gets 20.
             QAScaleConfiguration c = configuration(10, 100, 5);
             c.cachedConversationMessageCountsAscending = {8, 9, 20};
             c.sampledConversationMessageCountsAscending = {30};
             return c;
         }(),
         {20, 9, 8, 9, 9, 9, 9, 9, 9, 9}},
        // The sampled counts when their sum is larger; more counts than conversations.
        {[] {
             // The sampled sum is 59 against 1. In descending order the first eight counts take 52
             // of the 60 messages, and the ninth conversation ends up with the remaining 8 instead
             // of its own reference count of 3.
             QAScaleConfiguration c = configuration(9, 60);
             c.cachedConversationMessageCountsAscending = {1};
             c.sampledConversationMessageCountsAscending = {2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10};
             return c;
         }(),
         {10, 9, 8, 7, 6, 5, 4, 3, 8}},
        // Seeds are kept: the studio's 7 come from the next conversations with room to spare.
        {[] {
             // In descending order the studio's reference count is 2, but it holds seven seeds and
             // needs five more. The next six conversations have one message, which is their seed,
             // so they give nothing. The eighth has no seed and drops from 1 to 0, and the last
             // one holds what is left: 40 - 7 - 6 - 0 = 27.
             QAScaleConfiguration c = configuration(9, 40);
             c.cachedConversationMessageCountsAscending = {1, 1, 1, 1, 1, 1, 1, 1, 2};
             return c;
         }(),
         {7, 1, 1, 1, 1, 1, 1, 0, 27}},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(countsOf(generate(testCase.configuration)), testCase.counts);
}

TEST(QAScaleFixture, SeedsFollowTheSyntheticMessagesOneSecondApart) {
    const QAScaleFixture fixture = generate(configuration(4, 31, 10));
    const DemoChatService demo;
    // Messages are stored conversation by conversation, so the studio's ten come first: three
    // synthetic ones, then its seven seeds. The next conversation starts at position 10.
    const QList<ChatMessage> studio = fixture.messages.mid(0, 10);
    EXPECT_EQ(idsOf(studio.mid(0, 3)), QStringList({"spaces/studio/messages/qa-scale-0",
                                                    "spaces/studio/messages/qa-scale-1",
                                                    "spaces/studio/messages/qa-scale-2"}));
    EXPECT_EQ(idsOf(studio.mid(3)),
              QStringList({"spaces/studio/messages/1", "spaces/studio/messages/2", "spaces/studio/messages/reply1",
                           "spaces/studio/messages/reply2", "spaces/studio/messages/3", "spaces/studio/messages/4",
                           "spaces/studio/messages/5"}));
    // The seeds run from 7 seconds to 1 second before the conversation's last activity, which is
    // the current time for the first conversation.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(studio.at(3 + k).createdAt, kNow.addingSeconds(k - 7));
    // Synthetic messages are five seconds apart, counted back from the target.
    EXPECT_EQ(studio.at(0).createdAt, kNow.addingSeconds(-50));
    // Index 2 of a target of 10 lies (10 - 2) * 5 = 40 seconds back. That is older than the first
    // seed at 7 seconds, so the joined list stays in time order.
    EXPECT_EQ(studio.at(2).createdAt, kNow.addingSeconds(-40));

    const QList<ChatMessage> rowan = fixture.messages.mid(10, 7);
    EXPECT_EQ(rowan.last().id, "spaces/rowan/messages/welcome");
    // This conversation's last activity is 30 seconds back, and its one seed lies a second before
    // that.
    EXPECT_EQ(rowan.last().createdAt, kNow.addingSeconds(-30 - 1));
    EXPECT_EQ(rowan.first().id, "spaces/rowan/messages/qa-scale-0");

    // Apart from its time a seed is the demo's message.
    ChatMessage seed = studio.at(3);
    // The time is the one field expected to differ; once it is copied over, a single comparison
    // covers the whole message.
    seed.createdAt = demo.history().first().createdAt;
    EXPECT_EQ(seed, demo.history().first());
}

TEST(QAScaleFixture, ASmallBudgetKeepsOnlyTheOldestSeeds) {
    const QAScaleFixture fixture = generate(configuration(1, 3));
    EXPECT_EQ(idsOf(fixture.messages.toList()), QStringList({"spaces/studio/messages/1", "spaces/studio/messages/2",
                                                    "spaces/studio/messages/reply1"}));
    // The spacing counts the seeds that are kept, not the seven the demo has: the three lie at 3,
    // 2 and 1 seconds before the last activity.
    EXPECT_EQ(fixture.messages.at(2).createdAt, kNow.addingSeconds(-1));
}

TEST(QAScaleFixture, SyntheticMessagesFollowTheirPatterns) {
    // The studio takes the whole budget but the other demo conversations' welcome messages.
    const QAScaleFixture fixture = generate(configuration(8, 600, 600));
    const QString space = "spaces/studio";
    QList<ChatMessage> messages;
    for (const ChatMessage &message : fixture.messages.toList()) {
        if (message.spaceID == space)
            messages.append(message);
    }
    // Six other demo conversations keep one seed each, which leaves 600 - 6 = 594. The last seven
    // are the studio's seeds, so indexes 0 to 586 are synthetic and the checks below up to 485
    // stay within them.
    ASSERT_EQ(messages.size(), 594);
    const qint64 target = messages.size();
    const Timestamp last = fixture.conversations.at(0).lastActivity;

    // Texts and file names count from one while ids count from zero, hence "note 1" beside
    // "qa-scale-0". The attachment id and resource name carry the conversation index and then the
    // message index. With a target of 594 the first message lies 2'970 seconds before the last
    // activity.
    ChatMessage first(space + "/messages/qa-scale-0", space, space + "/threads/qa-scale-0", "users/qa-0", "Rowan Hale",
                      "Synthetic planning note 1. The workspace review covers keyboard navigation, saved drafts, and a "
                      "quieter place to work.",
                      last.addingSeconds(-5.0 * target), std::nullopt,
                      {{"qa-attachment-0-0", "Synthetic note 1.txt", "text/plain", std::nullopt,
                        QString("qa-scale/attachments/0/0"), std::nullopt}},
                      {{QString::fromUtf8("\U0001F44D"), 2, std::nullopt}}, false, false, false, 0, false,
                      ChatMessage::Delivery::confirmed);
    EXPECT_EQ(messages.at(0), first);

    const ChatMessage &reply = messages.at(1);
    // A reply carries the thread id of the message before it: index 1 joins the thread of index 0,
    // and index 11 further down that of index 10.
    EXPECT_EQ(reply.threadID, space + "/threads/qa-scale-0");
    EXPECT_TRUE(reply.isThreadReply);
    EXPECT_EQ(reply.senderID, "users/qa-1");
    EXPECT_EQ(reply.text, "A short synthetic reply for timeline scale verification.");
    EXPECT_TRUE(reply.attachments.isEmpty());

    EXPECT_EQ(messages.at(2).text, "**Synthetic review**\n\n- Confirm the next milestone\n- Keep the discussion "
                                   "readable\n- Review the draft together");
    // Index 3 is written by the demo account itself, so the sender and the own flag have to agree.
    EXPECT_EQ(messages.at(3).senderID, "demo-account");
    EXPECT_TRUE(messages.at(3).isOwn);
    EXPECT_TRUE(messages.at(3).text.startsWith("Reference for this synthetic discussion: https://"));
    EXPECT_TRUE(messages.at(3).text.endsWith("/review/3"));
    const QStringList code = messages.at(4).text.split('\n');
    // Four lines are a heading, an opening fence, one line of code and a closing fence. Asserting
    // the size first keeps the indexed reads below in range.
    ASSERT_EQ(code.size(), 4);
    EXPECT_EQ(code.at(0), "Synthetic implementation note:");
    // More than three characters means that something, such as a language name, follows the
    // backticks.
    EXPECT_TRUE(code.at(1).startsWith("```") && code.at(1).size() > 3);
    EXPECT_EQ(code.at(3), "```");

    const QString sentence = "This synthetic paragraph exercises variable message heights and wrapping. ";
    EXPECT_EQ(messages.at(5).text, sentence.repeated(3));
    EXPECT_EQ(messages.at(11).threadID, space + "/threads/qa-scale-10");
    EXPECT_EQ(messages.at(11).attachments.size(), 0);
    EXPECT_EQ(messages.at(10).attachments.first().resourceName, "qa-scale/attachments/0/10");
    EXPECT_TRUE(messages.at(24).reactions.isEmpty());
    EXPECT_EQ(messages.at(25).reactions.size(), 1);
    // The twenty-sentence text is rare: index 485 is the first to have it. The studio's target
    // must therefore stay at 493 or more, 486 synthetic messages plus seven seeds, if the budget
    // above is changed.
    for (qsizetype j = 0; j < 485; ++j)
        EXPECT_NE(messages.at(j).text, sentence.repeated(20)) << j;
    EXPECT_EQ(messages.at(485).text, sentence.repeated(20));
}

// Most conversations of a large fixture hold one or two messages: a text made per message would
// hold the same few texts once per conversation.
TEST(QAScaleFixture, MessagesAtTheSameIndexShareTheirTexts) {
    // 160 messages over 40 conversations average four, which lets the compared conversations reach
    // index 3.
    const QAScaleFixture fixture = generate(configuration(40, 160));
    QHash<QString, const ChatMessage *> firstOf;
    QHash<QString, const ChatMessage *> fourthOf;
    // The hashes hold pointers into this list, so it has to be a named variable that is not
    // modified while they are in use.
    const QList<ChatMessage> messages = fixture.messages.toList();
    for (const ChatMessage &message : messages) {
        // Demo conversations are left out, since their ids lack the numbered prefix.
        if (!message.spaceID.startsWith("spaces/qa-scale-"))
            continue;
        // Matching the whole last part of the id keeps index 10 or 20 from passing as index 0.
        if (message.id.endsWith("/messages/qa-scale-0"))
            firstOf.insert(message.spaceID, &message);
        if (message.id.endsWith("/messages/qa-scale-3"))
            fourthOf.insert(message.spaceID, &message);
    }
    // Asserted before use, because value() would give a null pointer for a missing id and the
    // lines below dereference it.
    ASSERT_TRUE(firstOf.contains("spaces/qa-scale-00010") && firstOf.contains("spaces/qa-scale-00030"));
    ASSERT_TRUE(fourthOf.contains("spaces/qa-scale-00010") && fourthOf.contains("spaces/qa-scale-00030"));
    const ChatMessage &a = *firstOf.value("spaces/qa-scale-00010");
    const ChatMessage &b = *firstOf.value("spaces/qa-scale-00030");
    // Compares the addresses of the character data, not the characters: two equal strings built
    // separately would fail.
    EXPECT_EQ(a.text.constData(), b.text.constData());
    EXPECT_EQ(a.attachments.first().name.constData(), b.attachments.first().name.constData());
    // The id has to stay unique per conversation, so it is not among the shared values.
    EXPECT_NE(a.attachments.first().id, b.attachments.first().id);
    EXPECT_TRUE(a.reactions.isSharedWith(b.reactions));
    EXPECT_EQ(fourthOf.value("spaces/qa-scale-00010")->text.constData(),
              fourthOf.value("spaces/qa-scale-00030")->text.constData());
}

TEST(QAScaleFixture, TheSameInputsGiveTheSameFixture) {
    // Uses kinds, a largest count and cached counts together, so that the repeat covers these
    // inputs at once. The variations below then change one input by the smallest step and expect a
    // different result.
    QAScaleConfiguration base = configuration(300, 5000, 400, {{"SPACE", 40}, {"GROUP_CHAT", 30}});
    base.cachedConversationMessageCountsAscending = {3, 50, 120};
    const QAScaleFixture a = generate(base);
    const QAScaleFixture b = generate(base);
    EXPECT_TRUE(a.conversations == b.conversations);
    EXPECT_TRUE(a.messages.toList() == b.messages.toList());

    QAScaleConfiguration other = base;
    other.cachedConversationMessageCountsAscending = {3, 51, 120};
    EXPECT_TRUE(generate(other).messages.toList() != a.messages.toList());
    other = base;
    // The kinds affect the conversations, so these are compared here, while the count and time
    // changes are looked for in the messages.
    other.conversationKinds["SPACE"] = 41;
    EXPECT_TRUE(generate(other).conversations != a.conversations);
    EXPECT_TRUE(generate(base, 100'000, kNow.addingSeconds(1)).messages.toList() != a.messages.toList());
}

TEST(QAScaleFixture, ACancelledGenerationGivesNoFixture) {
    CancelToken token;
    // Cancelling before the task starts makes the outcome independent of timing; the caller gets
    // an exception rather than a partly filled fixture.
    token.cancel();
    EXPECT_THROW(runTask(QAScaleFixture::generate(configuration(5, 10), 100, kNow, token)), CancellationError);
}

TEST(QAScaleConfiguration, DecodesEveryRequiredMember) {
    // Covers the lenient side of decoding: a kind name without meaning is kept with its count, an
    // empty list is valid, and a member with an unknown name is passed over.
    const QByteArray json = R"({"conversationCount": 12, "conversationKinds": {"SPACE": 3, "ODD": 1},
        "benchmarkMessageCount": 900, "largestObservedConversationMessageCount": 40,
        "cachedConversationMessageCountsAscending": [1, 2, 3], "sampledConversationMessageCountsAscending": [],
        "other": "ignored"})";
    const QAScaleConfiguration decoded = QAScaleConfiguration::fromJson(JsonReader::parse(json));
    EXPECT_EQ(decoded.conversationCount, 12);
    EXPECT_EQ(decoded.conversationKinds, (QMap<QString, qint64>{{"SPACE", 3}, {"ODD", 1}}));
    EXPECT_EQ(decoded.benchmarkMessageCount, 900);
    EXPECT_EQ(decoded.largestObservedConversationMessageCount, 40);
    EXPECT_EQ(decoded.cachedConversationMessageCountsAscending, QList<qint64>({1, 2, 3}));
    EXPECT_TRUE(decoded.sampledConversationMessageCountsAscending.isEmpty());

    // Each document has one defect: a missing conversation count, a fraction where a whole number
    // is due, a number written as a string, and a null within a list. None of these is rounded,
    // converted or skipped.
    const QByteArray broken[] = {
        R"({"conversationKinds": {}, "benchmarkMessageCount": 1, "largestObservedConversationMessageCount": 1,
            "cachedConversationMessageCountsAscending": [], "sampledConversationMessageCountsAscending": []})",
        R"({"conversationCount": 1.5, "conversationKinds": {}, "benchmarkMessageCount": 1,
            "largestObservedConversationMessageCount": 1, "cachedConversationMessageCountsAscending": [],
            "sampledConversationMessageCountsAscending": []})",
        R"({"conversationCount": 1, "conversationKinds": {"SPACE": "2"}, "benchmarkMessageCount": 1,
            "largestObservedConversationMessageCount": 1, "cachedConversationMessageCountsAscending": [],
            "sampledConversationMessageCountsAscending": []})",
        R"({"conversationCount": 1, "conversationKinds": {}, "benchmarkMessageCount": 1,
            "largestObservedConversationMessageCount": 1, "cachedConversationMessageCountsAscending": [1, null],
            "sampledConversationMessageCountsAscending": []})",
    };
    for (const QByteArray &document : broken)
        EXPECT_THROW(static_cast<void>(QAScaleConfiguration::fromJson(JsonReader::parse(document))), JsonError);
}

TEST(QAScaleConfiguration, LoadsAFileAndTakesOnlyAnAbsolutePathFromTheEnvironment) {
    // A fresh UUID in the name keeps runs in parallel from meeting in the same folder.
    const QString folder = Paths::temporaryDirectory() + "/qa-scale-" + newUuidString();
    Paths::makePrivateDirectory(folder);
    const QString path = folder + "/scale.json";
    {
        // The enclosing block destroys the file object, which closes it and flushes its buffer,
        // before the path is loaded below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"conversationCount": 2, "conversationKinds": {}, "benchmarkMessageCount": 3,
            "largestObservedConversationMessageCount": 0, "cachedConversationMessageCountsAscending": [],
            "sampledConversationMessageCountsAscending": [4]})");
    }
    EXPECT_EQ(QAScaleConfiguration::load(QUrl::fromLocalFile(path)).sampledConversationMessageCountsAscending,
              QList<qint64>({4}));
    // A file that cannot be read is reported as a system error, distinct from the JSON error for
    // bad content.
    EXPECT_THROW(static_cast<void>(QAScaleConfiguration::load(QUrl::fromLocalFile(folder + "/missing.json"))),
                 std::system_error);
    // The file has to go first, as rmdir removes nothing but an empty directory.
    QFile::remove(path);
    QDir(folder).rmdir(folder);

    const auto fromEnvironment = [](const QString &value) {
        // The variable is passed in through a constructed environment, so the process's real one
        // is neither read nor changed.
        return QAScaleConfiguration::environmentPath(LaunchEnvironment({}, {{"ORVANE_SCALE_PATH", value}}));
    };
    EXPECT_EQ(fromEnvironment("/srv/qa/scale.json"), "/srv/qa/scale.json");
    // A relative path gives an empty result instead of being resolved against the working
    // directory, with or without a leading "./".
    EXPECT_FALSE(fromEnvironment("scale.json"));
    EXPECT_FALSE(fromEnvironment("./qa/scale.json"));
    EXPECT_FALSE(fromEnvironment(""));
    // An unset variable gives the same empty result as a rejected one.
    EXPECT_FALSE(QAScaleConfiguration::environmentPath(LaunchEnvironment({}, {})));
}
