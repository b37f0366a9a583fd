/*
 * Compares fixture messages made on demand with the same messages held as one full list. The first
 * test hashes generated fixtures and compares them with recorded digests; the second looks up
 * messages by position, id and conversation. The remaining tests run two demo services side by
 * side on one virtual clock, one over the on-demand messages and one over the list, apply the same
 * user actions to both and expect equal answers. Those tests get their services from a fixture
 * class, so each starts from freshly generated data.
 */
#include "Chat/ChatError.h"
#include "Demo/DemoChatService.h"
#include "Demo/QAScaleFixture.h"
#include "Demo/QAScenarioChatService.h"
#include "Platform/Crypto.h"
#include "Platform/Json.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Passed to the generator in every test, so it must stay fixed for the recorded digests to be
// comparable from run to run.
const Timestamp kNow = Timestamp::fromSecondsSince1970(1'700'000'000);

// The three numbers share one type, so swapped arguments would still compile: the order is
// conversations, messages, largest conversation. The kinds and both count lists may be left out
// and are then empty.
QAScaleConfiguration configuration(qint64 conversations, qint64 messages, qint64 largest,
                                   QMap<QString, qint64> kinds = {}, QList<qint64> cached = {},
                                   QList<qint64> sampled = {}) {
    QAScaleConfiguration result;
    result.conversationCount = conversations;
    result.conversationKinds = std::move(kinds);
    result.benchmarkMessageCount = messages;
    result.largestObservedConversationMessageCount = largest;
    result.cachedConversationMessageCountsAscending = std::move(cached);
    result.sampledConversationMessageCountsAscending = std::move(sampled);
    return result;
}

// The checked-in QA scale and a smaller one of the same shape.
QAScaleConfiguration qaScale() {
    // The kinds add up to the conversation count: 34'000 + 50'000 + 16'000 = 100'000. The last
    // cached count equals the largest conversation, 12'000.
    return configuration(100'000, 100'000, 12'000, {{"SPACE", 34'000}, {"DIRECT_MESSAGE", 50'000}, {"GROUP_CHAT", 16'000}},
                         {5, 10, 20, 40, 80, 150, 300, 600, 1200, 2400, 12'000}, {1, 1, 2, 3, 5, 8, 13, 40, 120, 400});
}

QAScaleConfiguration smallScale() {
    // The same shares of each kind as above, for 3000 conversations: 34% is 1020, 50% is 1500 and
    // 16% is 480. The cached counts end at 1200, again the largest conversation.
    return configuration(3000, 9000, 1200, {{"SPACE", 1020}, {"DIRECT_MESSAGE", 1500}, {"GROUP_CHAT", 480}},
                         {5, 10, 20, 40, 80, 150, 300, 600, 1200}, {1, 1, 2, 3, 5, 8, 13, 40});
}

// Runs the asynchronous generator to its end and hands back the finished fixture. Inside this
// function the parameter hides the helper function of the same name.
QAScaleFixture generate(const QAScaleConfiguration &configuration) {
    return runTask(QAScaleFixture::generate(configuration, 100'000, kNow, CancelToken::none()));
}

// Feeds the canonical JSON of each record into one running hash, so the digest depends on every
// serialized field and on the order of the records, without first joining them into one large
// text.
template <typename Record>
QString digestOf(const QList<Record> &records) {
    crypto::Sha256Hasher hasher;
    for (const Record &record : records) {
        hasher.update(canonicalJson(record.toJson()));
        // The line end marks where a record stops: two records a and b are hashed as a, line end,
        // b, line end. The length 1 leaves out the terminating zero byte of the literal.
        hasher.update("\n", 1);
    }
    return QString::fromLatin1(hasher.finish().toHex());
}

} // namespace

// Digests of every conversation and every message, in order, as the generator built them when
// it still held the whole list.
TEST(QAScaleHistory, MakesTheSameMessagesAsTheListOnceBuiltAtOnce) {
    // Each case gives the configuration, the expected number of messages and the two digests in
    // hexadecimal. A digest only says that something differs, not what, so a change to the
    // generated data or to its JSON form shows up here as a mismatch without further detail.
    const struct {
        QAScaleConfiguration configuration;
        qsizetype messages;
        const char *conversationsDigest;
        const char *messagesDigest;
    } cases[] = {
        {qaScale(), 100'000, "47330d57d7881face37ec73d8eb15d09c205872afd8797be6636a076de0fd79c",
         "2958a5556380b1456d572d88195ed9249d5dd13c79700cdd4070292a22c6e7aa"},
        {smallScale(), 9000, "0e81a938f7a59bae367e0bbe5374d013dbf5257e95293609309281331dce0e96",
         "056768e667a68cf4d1e6f90adbb0cb80ee8c8efec43cb41b41f17d496b949cea"},
        // Fewer messages than the demo's seeds.
        {configuration(5, 4, 0), 4, "c67132cbff2eaa4adb89786ec5d0b0d5e67eee43ac4d181ec7e169d51ac3da8a",
         "237ce432fe03df8d85c0b2b8fdfa0515bcb14d0830cebccce147e7104a088bb4"},
        {configuration(4, 31, 10), 31, "29ac5ae2db61e5bd7f4922301ef22079ad471bce0d442651a734781cec8b30d5",
         "565840d026b63eaeff0bff5c6c8c93316403ba12c57cac38e5831506a56ee286"},
        // A conversation left without messages between others.
        {configuration(9, 40, 0, {}, {1, 1, 1, 1, 1, 1, 1, 1, 2}), 40,
         "49e646104b66df814b1dc2a948d6e2b19d7f87633859bee63142a81db44b768a",
         "a2d835d5c94a79a6f3fca3b6ac0a0a5d479236535742eadfc6e91d48323cce43"},
    };
    for (const auto &testCase : cases) {
        const QAScaleFixture fixture = generate(testCase.configuration);
        EXPECT_EQ(digestOf(fixture.conversations), testCase.conversationsDigest);
        // Stops the test on a wrong count, because the digest of a list with another length could
        // not match and would only hide the simpler reason.
        ASSERT_EQ(fixture.messages.size(), testCase.messages);
        EXPECT_EQ(digestOf(fixture.messages.toList()), testCase.messagesDigest);
    }
}

// Every way in finds the message the whole list holds at that place.
TEST(QAScaleHistory, EveryPositionIdAndConversationLeadsToTheSameMessage) {
    // The smaller scale keeps this affordable, since every one of the 9000 messages is looked up
    // in several ways.
    const QAScaleFixture fixture = generate(smallScale());
    const QList<ChatMessage> all = fixture.messages.toList();
    for (qsizetype position = 0; position < all.size(); ++position) {
        const ChatMessage &expected = all.at(position);
        ASSERT_EQ(fixture.messages.at(position), expected) << position;
        EXPECT_EQ(fixture.messages.text(position), expected.text);
        // The lookup gives an optional, which equals a position only when it is set. This also
        // proves the ids unique: two messages with one id could not both lead back to their own
        // position.
        EXPECT_EQ(fixture.messages.positionOf(expected.id), position);
    }
    // Ranges must follow each other without gap or overlap in the order of the conversations. If
    // the first held 3 messages and the second none, the second and the third would both have to
    // start at 3. An empty conversation thus still needs the right start.
    qsizetype next = 0;
    for (const Conversation &conversation : fixture.conversations) {
        const QAScaleHistory::Range range = fixture.messages.rangeOf(conversation.id);
        EXPECT_EQ(range.start, next) << qPrintable(conversation.id);
        EXPECT_EQ(fixture.messages.mid(range.start, range.count), all.mid(range.start, range.count));
        next += range.count;
    }
    // Together with the start checks in the loop, this shows that the ranges cover the whole list
    // and leave no message without a conversation.
    EXPECT_EQ(next, all.size());

    // Only the exact forms of ids name anything.
    const QString synthetic = fixture.conversations.at(20).id;
    // These names have too few digits, too many digits, a number above the 3000 conversations, a
    // sign or no number at all; 00003 has the usual five digits and must still name nothing. An
    // unknown conversation gives an empty range rather than an error.
    for (const QString &unknown : {QString("spaces/qa-scale-21"), QString("spaces/qa-scale-000021"),
                                   QString("spaces/qa-scale-00003"), QString("spaces/qa-scale-03001"),
                                   QString("spaces/qa-scale-+0021"), QString("spaces/elsewhere")})
        EXPECT_EQ(fixture.messages.rangeOf(unknown).count, 0) << qPrintable(unknown);
    // Read as plain numbers, 01 and +1 would both mean 1, so comparing the number alone would give
    // one message several ids. The answer must be an unset optional, which differs from position
    // 0, a valid place.
    for (const QString &unknown : {synthetic + "/messages/qa-scale-01", synthetic + "/messages/qa-scale-+1",
                                   synthetic + "/messages/qa-scale-99999", synthetic + "/messages/1",
                                   QString("spaces/studio/messages/qa-scale--1"), QString()})
        EXPECT_FALSE(fixture.messages.positionOf(unknown)) << qPrintable(unknown);
}

// Two demo services, one over the messages made on demand and one over the list built at once,
// answer every read the same, before and after the user changes messages of the fixture.
class QAScaleHistoryService : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and both services take the clock and the
    // fixture as arguments, so these have to stay above them. Sharing one clock gives both
    // services the same time for each change.
    VirtualClock clock{kNow.addingSeconds(60)};
    CancelToken token;
    const QAScaleFixture fixture = generate(smallScale());
    DemoChatService onDemand{fixture.conversations, fixture.messages, clock};
    DemoChatService built{fixture.conversations, fixture.messages.toList(), clock};

    // Reads the same things from both services and expects equal answers: the history, each
    // conversation, each of its messages by id, the threads of its replies, and the searches. With
    // any queries given, the list of conversations must not be empty, as its first entry is used
    // to narrow the search.
    void expectSameReads(const QStringList &spaces, const QStringList &queries) {
        EXPECT_EQ(ownNamesHidden(onDemand.history()), ownNamesHidden(built.history()));
        for (const QString &space : spaces) {
            const QList<ChatMessage> messages =
                runTask(onDemand.messages(space, std::nullopt, std::nullopt, token)).values;
            EXPECT_EQ(ownNamesHidden(messages),
                      ownNamesHidden(runTask(built.messages(space, std::nullopt, std::nullopt, token)).values))
                << qPrintable(space);
            for (const ChatMessage &message : messages) {
                // The braces put the single message into a list, so that the helper that hides own
                // reaction names can be used on it too.
                EXPECT_EQ(ownNamesHidden({runTask(onDemand.message(message.id, token))}),
                          ownNamesHidden({runTask(built.message(message.id, token))}));
                // The thread is read again for each reply in it, so a thread with two replies is
                // compared twice.
                if (message.isThreadReply) {
                    EXPECT_EQ(ownNamesHidden(runTask(onDemand.messages(space, message.threadID, std::nullopt, token)).values),
                              ownNamesHidden(runTask(built.messages(space, message.threadID, std::nullopt, token)).values));
                }
            }
        }
        for (const QString &query : queries) {
            // Each query runs twice: once over all conversations, with no space set, and once
            // within the first one only.
            for (const std::optional<QString> &space : {std::optional<QString>(), std::optional(spaces.first())}) {
                SearchFilter filter;
                filter.text = query;
                filter.spaceID = space;
                EXPECT_EQ(ownNamesHidden(runTask(onDemand.search(filter, std::nullopt, token)).values),
                          ownNamesHidden(runTask(built.search(filter, std::nullopt, token)).values))
                    << qPrintable(query);
            }
        }
    }

    // Own reaction names carry a new UUID in each service.
    static QList<ChatMessage> ownNamesHidden(QList<ChatMessage> messages) {
        for (ChatMessage &message : messages) {
            for (MessageReaction &reaction : message.reactions) {
                // Only a name that is set gets replaced. A reaction that is the user's own in one
                // service but not in the other therefore still counts as a difference. The list is
                // taken by value, so the caller's messages keep their names.
                if (reaction.ownReactionName)
                    reaction.ownReactionName = "own";
            }
        }
        return messages;
    }

    [[nodiscard]] QStringList spaceIDs() const {
        QStringList spaces;
        for (const Conversation &conversation : fixture.conversations)
            spaces.append(conversation.id);
        return spaces;
    }
};

// Each call draws a new UUID, so two calls with the same text are two different sends. To repeat a
// send, or to make the same one in both services, the returned intent itself has to be reused.
SendIntent intentFor(const QString &spaceID, std::optional<QString> threadID, const QString &text) {
    return SendIntent(QUuid::createUuid(), {"demo-account", spaceID, std::move(threadID)}, text, std::nullopt,
                      std::nullopt, kNow, std::nullopt, SendIntent::State::prepared);
}

TEST_F(QAScaleHistoryService, EveryConversationServesTheSameMessages) {
    // Reads all 3000 conversations. The queries differ in letter case and in how much they should
    // find, but only the equality of both answers is checked, not the number of hits.
    expectSameReads(spaceIDs(), {"PLANNING NOTE 12.", "review/63", "Morning", "absent from every text"});
}

// The QA scenario service pages from the newest end: every page, in the order served.
TEST_F(QAScaleHistoryService, EveryPageIsServedInTheSameOrder) {
    const auto pagesOf = [this](DemoChatService &demo, const QString &space) {
        // The scenario service wants shared ownership, but the demo service is a member of the
        // test class. The empty deleter keeps the pointer from destroying it when the scenario
        // service goes away.
        QAScenarioChatService scenario(std::shared_ptr<DemoChatService>(&demo, [](DemoChatService *) {}),
                                       QAScenarioChatService::Configuration::immediate(), clock);
        QList<Page<ChatMessage>> pages;
        std::optional<QString> pageToken;
        // The first page is asked for without a token, so the body has to run once before there is
        // a token to test. An empty conversation still gives one page.
        do {
            pages.append(runTask(scenario.messages(space, std::nullopt, pageToken, token)));
            pageToken = pages.last().nextPageToken;
        } while (pageToken);
        return pages;
    };
    for (const Conversation &conversation : fixture.conversations) {
        const QList<Page<ChatMessage>> pages = pagesOf(onDemand, conversation.id);
        const QList<Page<ChatMessage>> expected = pagesOf(built, conversation.id);
        // Equal page counts are required before the loop, which uses one index for both lists.
        ASSERT_EQ(pages.size(), expected.size()) << qPrintable(conversation.id);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // Nobody has reacted in this test, so the pages are compared as they are, without
            // hiding own reaction names.
            EXPECT_EQ(pages.at(i).values, expected.at(i).values);
            EXPECT_EQ(pages.at(i).nextPageToken, expected.at(i).nextPageToken);
        }
    }
}

TEST_F(QAScaleHistoryService, ChangesTheUserMadeAreSeenAfterwards) {
    const QString studio = fixture.conversations.at(0).id;
    const QString synthetic = fixture.conversations.at(40).id;
    // The messages are picked by who may change them: the edit of this one succeeds below, while
    // the edit of the one named theirs is refused.
    const QString ownSynthetic = studio + "/messages/qa-scale-3";
    const QString ownSeed = studio + "/messages/3";
    const QString theirs = synthetic + "/messages/qa-scale-0";
    const QString thumbsUp = QString::fromUtf8("\U0001F44D");
    // Both intents are made once, outside the loop, so the two services receive the same UUIDs.
    // Their texts contain the phrase searched for later, which makes sent messages part of the
    // compared search results.
    const SendIntent toStudio = intentFor(studio, std::nullopt, "Sent to the studio, a planning note");
    const SendIntent reply = intentFor(synthetic, synthetic + "/threads/qa-scale-0", "A planning note in a thread");

    // Each service makes its own name for the reaction, so the name must be kept per service and
    // given back to the one that made it.
    QHash<DemoChatService *, QString> ownReactionNames;
    // Advanced once, before the loop, so the changes in both services carry the same time.
    clock.advance(1);
    for (DemoChatService *demo : {&onDemand, &built}) {
        EXPECT_EQ(runTask(demo->edit(ownSynthetic, "Edited planning note", token)).text, "Edited planning note");
        EXPECT_EQ(runTask(demo->react(theirs, thumbsUp, token)).count, 3);
        ownReactionNames.insert(
            demo, *runTask(demo->react(ownSeed, QString::fromUtf8("\U0001F389"), token)).ownReactionName);
        runTask(demo->send(toStudio, token));
        // A second send of the same intent finds the first.
        EXPECT_EQ(runTask(demo->send(toStudio, token)).text, toStudio.text());
        runTask(demo->send(reply, token));
        runTask(demo->deleteMessage(studio + "/messages/qa-scale-7", token));
        EXPECT_EQ(runTaskExpecting<ChatError>(demo->edit(theirs, "Not mine", token)), ChatError::permission());
    }
    // The studio comes first because the narrowed searches use the first entry. The last
    // conversation was not touched and shows that changes elsewhere leave it alike in both
    // services.
    expectSameReads({studio, synthetic, fixture.conversations.at(1).id}, {"planning note", "Edited"});
    EXPECT_EQ(runTask(onDemand.message(ownSynthetic, token)).text, "Edited planning note");
    EXPECT_TRUE(runTask(onDemand.message(studio + "/messages/qa-scale-7", token)).isDeleted);
    const QList<ChatMessage> thread =
        runTask(onDemand.messages(synthetic, synthetic + "/threads/qa-scale-0", std::nullopt, token)).values;
    // The thread holds two messages of the fixture and the one reply sent above. The reply is the
    // newest and so comes last.
    ASSERT_EQ(thread.size(), 3);
    EXPECT_EQ(thread.last().text, "A planning note in a thread");
    // The fixture itself is left as it was made.
    EXPECT_EQ(onDemand.fixtureMessages().at(*onDemand.fixtureMessages().positionOf(ownSynthetic)).text,
              fixture.messages.text(*fixture.messages.positionOf(ownSynthetic)));

    // Taking the own reaction back removes it from the changed fixture message.
    for (DemoChatService *demo : {&onDemand, &built})
        runTask(demo->removeReaction(ownReactionNames.value(demo), token));
    // The user's own reaction was the only one on this message, so nothing may remain, not even an
    // entry with a count of zero.
    EXPECT_TRUE(runTask(onDemand.message(ownSeed, token)).reactions.isEmpty());
    expectSameReads({studio}, {});
}

// A thread's messages are those of the conversation's whole answer that carry its id, in the same
// order: for the threads of every message, for ids that only look like one, and once the user sent
// into the conversation and one of its threads.
TEST_F(QAScaleHistoryService, ThreadsHoldWhatTheWholeConversationHoldsOfThem) {
    const QString studio = fixture.conversations.at(0).id;
    const QString synthetic = fixture.conversations.at(40).id;
    const QString single = fixture.conversations.last().id;
    // Builds the expected thread by filtering the whole conversation, then compares it with a
    // direct read of that thread from both services.
    const auto expectThreadsOfTheWhole = [this](const QString &space, const QStringList &extraThreads) {
        const QList<ChatMessage> whole = runTask(onDemand.messages(space, std::nullopt, std::nullopt, token)).values;
        QStringList threads = extraThreads;
        // The oldest messages show every kind of synthetic thread; the newest are seeds and sends.
        for (const ChatMessage &message : whole.mid(0, 40) + whole.mid(std::max<qsizetype>(whole.size() - 40, 40))) {
            if (message.threadID && !threads.contains(*message.threadID))
                threads.append(*message.threadID);
        }
        for (const QString &thread : threads) {
            QList<ChatMessage> expected = whole;
            // An unset thread id differs from every given id, so messages without a thread are
            // dropped as well.
            expected.removeIf([&thread](const ChatMessage &m) { return m.threadID != thread; });
            const QList<ChatMessage> found = runTask(onDemand.messages(space, thread, std::nullopt, token)).values;
            EXPECT_EQ(ownNamesHidden(found), ownNamesHidden(expected)) << qPrintable(space + " " + thread);
            EXPECT_EQ(ownNamesHidden(found),
                      ownNamesHidden(runTask(built.messages(space, thread, std::nullopt, token)).values))
                << qPrintable(space + " " + thread);
        }
    };
    // Thread ids with a padded, signed, too large or missing number, a trailing letter, or another
    // conversation's name. What they should return is not written down here: the filter over the
    // whole conversation decides it.
    const auto lookalikes = [](const QString &space) {
        return QStringList{space + "/threads/qa-scale-01", space + "/threads/qa-scale-+0", space + "/threads/qa-scale--0",
                           space + "/threads/qa-scale-99999", space + "/threads/qa-scale-", space + "/threads/1x",
                           "spaces/elsewhere/threads/qa-scale-0"};
    };
    for (const QString &space : {studio, synthetic, single})
        expectThreadsOfTheWhole(space, lookalikes(space));

    clock.advance(1);
    // One reply to a synthetic thread, one to a seed's thread and one message that opens a thread.
    // As the array is shared by both services, each send has the same UUID in both.
    const SendIntent sends[] = {intentFor(synthetic, synthetic + "/threads/qa-scale-10", "A reply"),
                                intentFor(studio, studio + "/threads/2", "A reply to a seed"),
                                intentFor(studio, std::nullopt, "A new thread")};
    for (DemoChatService *demo : {&onDemand, &built}) {
        for (const SendIntent &send : sends)
            runTask(demo->send(send, token));
        runTask(demo->edit(studio + "/messages/qa-scale-3", "Edited", token));
    }
    for (const QString &space : {studio, synthetic})
        expectThreadsOfTheWhole(space, lookalikes(space));
}

// The QA scenario's pages, newest first, put back together give the whole answer, also for a
// thread and once the user sent into the conversation.
TEST_F(QAScaleHistoryService, PagesPutTogetherGiveTheWholeAnswer) {
    const auto expectPagesMakeTheWhole = [this](const QString &space, const std::optional<QString> &thread) {
        QAScenarioChatService scenario(std::shared_ptr<DemoChatService>(&onDemand, [](DemoChatService *) {}),
                                       QAScenarioChatService::Configuration::immediate(), clock);
        QList<ChatMessage> joined;
        std::optional<QString> pageToken;
        do {
            const Page<ChatMessage> page = runTask(scenario.messages(space, thread, pageToken, token));
            // Only the last page, the one without a next token, may hold fewer than 100 messages.
            if (page.nextPageToken) {
                EXPECT_EQ(page.values.size(), 100);
            }
            // Pages come newest first, but each is ordered oldest first inside, so an older page
            // goes in front. For 250 messages numbered from 0, the pages 150 to 249, 50 to 149 and
            // 0 to 49 join to 0 to 249.
            joined = page.values + joined;
            // The limit in the loop condition ends the test with a failed comparison, instead of a
            // hang, should full pages keep coming with a token each time.
            pageToken = page.nextPageToken;
        } while (pageToken && joined.size() < 100'000);
        EXPECT_EQ(ownNamesHidden(joined),
                  ownNamesHidden(runTask(onDemand.messages(space, thread, std::nullopt, token)).values))
            << qPrintable(space);
    };
    const QString largest = fixture.conversations.at(0).id;
    const QString thread = largest + "/threads/qa-scale-20";
    // Makes sure the test really joins many pages: more than 1000 messages need at least 11 pages
    // of 100.
    ASSERT_GT(fixture.messages.rangeOf(largest).count, 1000);
    expectPagesMakeTheWhole(largest, std::nullopt);
    expectPagesMakeTheWhole(largest, thread);

    clock.advance(1);
    // The first send belongs to the thread and the second does not, so the whole conversation
    // grows by two messages and the thread by one.
    runTask(onDemand.send(intentFor(largest, thread, "A reply"), token));
    runTask(onDemand.send(intentFor(largest, std::nullopt, "Newest"), token));
    expectPagesMakeTheWhole(largest, std::nullopt);
    expectPagesMakeTheWhole(largest, thread);
}
