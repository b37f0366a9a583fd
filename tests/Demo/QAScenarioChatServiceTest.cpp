/*
 * Tests the service that wraps a demo chat service and adds delays, operation counts, paging, a
 * one-time load failure, synthetic attachments and synthetic meetings. A call is counted as
 * started, waits its delay on the clock, is then answered by the demo or by the wrapper itself,
 * and is counted as finished only if it succeeds. Delays are measured on a virtual clock, which
 * normally advances by itself, so no test waits for real. Tests that must observe a pending delay
 * switch that off first.
 */
#include "Chat/ChatError.h"
#include "Chat/GooglePeopleValidation.h"
#include "Demo/QAScenarioChatService.h"
#include "Platform/Paths.h"
#include "Platform/Uuid.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;
using Operation = QAScenarioChatService::Operation;

namespace {

// The virtual clock starts here, and the generated messages below are dated before it.
const Timestamp kStart = Timestamp::fromSecondsSince1970(1'700'000'000);

// The configuration the application runs with.
QAScenarioChatService::Configuration productionLatency() { return {{}, {1.2, 0.3, 0.8}, std::nullopt, false}; }

// A conversation "spaces/long" of `count` messages, oldest first, numbered from 0.
std::shared_ptr<DemoChatService> demoWithMessages(qsizetype count, Clock &clock) {
    // Builds the messages in rising order of number and time, then reverses the list, so a service
    // that cut pages by storage order would return the wrong numbers.
    QList<ChatMessage> history;
    for (qsizetype i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = "spaces/long/messages/" + QString::number(i);
        message.spaceID = "spaces/long";
        // One second apart and all in the past: with 250 messages, number 0 lies 250 seconds
        // before the start and number 249 one second before it. A higher number is therefore a
        // newer message.
        message.createdAt = kStart.addingSeconds(double(i - count));
        history.append(message);
    }
    // Stored newest first: the pages follow time, not storage.
    std::reverse(history.begin(), history.end());
    // No conversation is registered, only messages that name one; reading them by that name is
    // enough for the paging tests.
    return std::make_shared<DemoChatService>(QList<Conversation>(), history, clock);
}

// Takes the part after the last slash, so spaces/long/messages/42 gives 42, which makes a failed
// comparison easy to read.
QList<int> numbersOf(const QList<ChatMessage> &messages) {
    QList<int> numbers;
    for (const ChatMessage &message : messages)
        numbers.append(message.id.section('/', -1).toInt());
    return numbers;
}

// The end is not included: from 150 to 250 gives 150 up to 249, and equal bounds give an empty
// list.
QList<int> range(int from, int to) {
    QList<int> numbers;
    for (int i = from; i < to; ++i)
        numbers.append(i);
    return numbers;
}

class QAScenarioChatServiceTest : public ::testing::Test {
protected:
    // With automatic advance, a sleep ends by moving the virtual time forward, so a delay of 1.2
    // seconds shows as a difference of 1.2 on the clock.
    QAScenarioChatServiceTest() { clock.setAutoAdvance(true); }

    // Runs `task` and returns how long it waited on the virtual clock.
    template <typename T>
    double waited(QCoro::Task<T> task) {
        // The task was created by the caller, so only clock movement from this point on is
        // measured. The result is dropped, and an exception from the task passes through without a
        // duration, which is why failing calls are timed by hand in the tests.
        const double before = clock.monotonicNow();
        runTask(std::move(task));
        return clock.monotonicNow() - before;
    }

    // Declared before the demo service, which takes the clock when it is built; members are
    // initialised in this order.
    VirtualClock clock{kStart};
    std::shared_ptr<DemoChatService> demo = std::make_shared<DemoChatService>(clock);
    CancelToken token = CancelToken::none();
};

} // namespace

TEST(QAScenarioOperation, RawValuesAndBuiltInDelays) {
    // The rows stand in the same order as the service's own list of operations, since both are
    // walked with one index. The raw value equals the enumerator's name except for deleteMessage,
    // whose raw value is delete.
    const struct {
        Operation operation;
        const char *rawValue;
        double delay;
    } cases[] = {
        {Operation::account, "account", 0.3},
        {Operation::conversations, "conversations", 0.3},
        {Operation::messages, "messages", 0.8},
        {Operation::message, "message", 0.8},
        {Operation::members, "members", 0.8},
        {Operation::people, "people", 0.3},
        {Operation::createConversation, "createConversation", 1.2},
        {Operation::markRead, "markRead", 0.3},
        {Operation::send, "send", 0.8},
        {Operation::edit, "edit", 0.8},
        {Operation::deleteMessage, "delete", 0.8},
        {Operation::react, "react", 0.8},
        {Operation::removeReaction, "removeReaction", 0.8},
        {Operation::search, "search", 0.8},
        {Operation::upload, "upload", 1.2},
        {Operation::download, "download", 1.2},
        {Operation::meeting, "meeting", 1.2},
    };
    // Must stop the test on a mismatch, because the loop indexes the service's list by the rows of
    // this table. A new operation therefore needs a row here.
    ASSERT_EQ(std::size(cases), QAScenarioChatService::allOperations.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(QAScenarioChatService::allOperations[i], cases[i].operation);
        EXPECT_EQ(QAScenarioChatService::rawValue(cases[i].operation), cases[i].rawValue);
        EXPECT_EQ(QAScenarioChatService::operationFromRawValue(cases[i].rawValue), cases[i].operation);
        EXPECT_EQ(QAScenarioChatService::builtInDelay(cases[i].operation), cases[i].delay);
    }
    // The enumerator's name is not accepted where the raw value differs from it, and the next
    // check shows that letter case matters. Unknown text gives an unset result, not a default
    // operation.
    EXPECT_FALSE(QAScenarioChatService::operationFromRawValue("deleteMessage"));
    EXPECT_FALSE(QAScenarioChatService::operationFromRawValue("Account"));
}

TEST_F(QAScenarioChatServiceTest, MessageLoadsCycleThroughTheSequenceAndOthersWaitTheirBuiltInDelay) {
    // The sequence of 1.2, 0.3 and 0.8 seconds is used for message loads only. It moves on by one
    // with each load, whatever the conversation, and starts over after the third, so the fourth
    // load waits 1.2 again.
    QAScenarioChatService service(demo, productionLatency(), clock);
    EXPECT_DOUBLE_EQ(waited(service.messages("spaces/studio", std::nullopt, std::nullopt, token)), 1.2);
    EXPECT_DOUBLE_EQ(waited(service.messages("spaces/rowan", std::nullopt, std::nullopt, token)), 0.3);
    // Loading a thread takes the next place in the same sequence as loading a conversation.
    EXPECT_DOUBLE_EQ(waited(service.messages("spaces/studio", QString("spaces/studio/threads/2"), std::nullopt, token)),
                     0.8);
    EXPECT_DOUBLE_EQ(waited(service.messages("spaces/launch", std::nullopt, std::nullopt, token)), 1.2);
    // Asked twice to show that other operations keep their built-in delay and do not move along
    // the sequence.
    EXPECT_DOUBLE_EQ(waited(service.account(token)), 0.3);
    EXPECT_DOUBLE_EQ(waited(service.account(token)), 0.3);
    EXPECT_DOUBLE_EQ(waited(service.members("spaces/studio", token)), 0.8);
    // Creating a direct message has no operation of its own; it waits the delay of creating a
    // conversation.
    EXPECT_DOUBLE_EQ(waited(service.createDirectMessage("ann@example.com", token)), 1.2);
    EXPECT_EQ(service.startedOperations().value(Operation::messages), 4);
    EXPECT_EQ(service.finishedOperations().value(Operation::messages), 4);
    EXPECT_EQ(service.startedOperations().value(Operation::account), 2);

    // Creating a meeting waits too, then fails as the demo would.
    const double before = clock.monotonicNow();
    // The error is the demo's own, which this configuration passes on instead of making a
    // synthetic meeting.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.createMeeting(token)),
              ChatError::unsupported(
                  "Connect a Google account to create a real Meet link. Demo mode does not create meetings."));
    EXPECT_DOUBLE_EQ(clock.monotonicNow() - before, 1.2);
    EXPECT_EQ(service.startedOperations().value(Operation::meeting), 1);
    // A failed call stays counted as started only. Reading a missing entry gives 0 here, so this
    // holds whether or not the entry exists.
    EXPECT_EQ(service.finishedOperations().value(Operation::meeting), 0);
}

TEST_F(QAScenarioChatServiceTest, AConfiguredDelayWinsOverTheSequence) {
    // Sets 2.5 seconds for message loads and 0 for the account, next to a sequence that message
    // loads would otherwise follow. The zero counts as a configured value: it replaces the
    // built-in 0.3 instead of meaning that nothing was set.
    QAScenarioChatService service(
        demo, {{{Operation::messages, 2.5}, {Operation::account, 0}}, {1.2, 0.3}, std::nullopt, false}, clock);
    EXPECT_DOUBLE_EQ(service.delay(Operation::messages, 1), 2.5);
    EXPECT_DOUBLE_EQ(service.delay(Operation::messages, 2), 2.5);
    EXPECT_DOUBLE_EQ(waited(service.messages("spaces/studio", std::nullopt, std::nullopt, token)), 2.5);
    EXPECT_DOUBLE_EQ(waited(service.account(token)), 0);
    // Nothing is configured for people, so the built-in 0.3 applies although other operations have
    // entries.
    EXPECT_DOUBLE_EQ(waited(service.people("ro", token)), 0.3);

    QAScenarioChatService sequenced(demo, productionLatency(), clock);
    // Calls are numbered from 1. With three entries, call 4 uses index (4 - 1) mod 3 = 0, which is
    // 1.2, and call 6 uses index 5 mod 3 = 2, which is 0.8.
    EXPECT_DOUBLE_EQ(sequenced.delay(Operation::messages, 4), 1.2);
    EXPECT_DOUBLE_EQ(sequenced.delay(Operation::messages, 6), 0.8);
    EXPECT_DOUBLE_EQ(sequenced.delay(Operation::upload, 1), 1.2);
}

TEST_F(QAScenarioChatServiceTest, TheImmediatePresetNeverSleepsAndMakesSyntheticMeetings) {
    // Without automatic advance a sleep would stay pending, so even a short one would be noticed
    // below.
    clock.setAutoAdvance(false);
    QAScenarioChatService service(demo, QAScenarioChatService::Configuration::immediate(), clock);
    for (const Operation operation : QAScenarioChatService::allOperations)
        EXPECT_EQ(service.delay(operation, 1), 0);
    // A QCoro task starts running when it is created, so by the next line the call has gone as far
    // as it can without the event loop and would have registered its sleep.
    auto pending = service.conversations(std::nullopt, token);
    EXPECT_EQ(clock.pendingSleepCount(), 0);
    EXPECT_EQ(runTask(std::move(pending)).values, demo->spaces());
    // This preset answers with a made-up link where the other configuration passes on the demo's
    // refusal.
    const MeetingLink meeting = runTask(service.createMeeting(token));
    EXPECT_EQ(meeting.name, "synthetic-qa-meeting");
    EXPECT_EQ(meeting.uri.scheme(), "https");
    EXPECT_EQ(meeting.uri.path(), "/qa-room");
    EXPECT_FALSE(meeting.uri.hasQuery());
    EXPECT_FALSE(meeting.uri.hasFragment());
    // The virtual clock has not moved during the whole test, the meeting included.
    EXPECT_EQ(clock.monotonicNow(), 0);
}

TEST_F(QAScenarioChatServiceTest, CancellationBeforeOrDuringTheDelay) {
    QAScenarioChatService service(demo, productionLatency(), clock);
    // Cancelled before the call is made: the operation must not even be counted as started, so the
    // check looks for a missing entry rather than a zero.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runTask(service.account(cancelled)), CancellationError);
    EXPECT_FALSE(service.startedOperations().contains(Operation::account));

    // The clock must stand still from here on, or the delay would pass before the cancellation
    // could fall into it.
    clock.setAutoAdvance(false);
    CancelToken later;
    auto call = service.send(SendIntent(QUuid::createUuid(), {"demo-account", "spaces/studio", std::nullopt}, "Hi",
                                        std::nullopt, std::nullopt, kStart, std::nullopt,
                                        SendIntent::State::prepared),
                             later);
    // Cancelling is only meaningful once the call is asleep, so the test waits for exactly one
    // pending sleep.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingSleepCount() == 1; }));
    later.cancel();
    EXPECT_THROW(runTask(std::move(call)), CancellationError);
    // Unlike the earlier case, the call had begun, so it counts as started but not as finished.
    EXPECT_EQ(service.startedOperations().value(Operation::send), 1);
    EXPECT_EQ(service.finishedOperations().value(Operation::send), 0);
    // The demo still holds only its 13 initial messages: the delay comes before the send is passed
    // on, so a cancelled send leaves nothing behind.
    EXPECT_EQ(demo->history().size(), 13);
}

TEST_F(QAScenarioChatServiceTest, OperationsAreCountedUnderTheirKind) {
    QAScenarioChatService service(demo, QAScenarioChatService::Configuration::immediate(), clock);
    // Asking who reacted is counted as a message operation, so together with the plain message
    // read below the count is 2.
    runTask(service.reactionParticipants("spaces/studio/messages/1", QString::fromUtf8("\U0001F64C"), std::nullopt,
                                         token));
    runTask(service.message("spaces/studio/messages/1", token));
    EXPECT_EQ(service.finishedOperations().value(Operation::message), 2);

    // A direct message and a group both count as creating a conversation. The index checks on the
    // demo's list, here and after marking as read, depend on both having been created first.
    const Conversation direct = runTask(service.createDirectMessage("ann@example.com", token));
    runTask(service.createConversation({GooglePeopleValidation::person("bo@example.com"),
                                        GooglePeopleValidation::person("cy@example.com")},
                                       token));
    EXPECT_EQ(service.finishedOperations().value(Operation::createConversation), 2);
    EXPECT_EQ(demo->spaces().at(1), direct);

    // The demo has no such attachment. The call is counted as started, fails, and is not counted
    // as finished.
    EXPECT_THROW(runTask(service.downloadPreview({"a", "a.txt", "text/plain", std::nullopt, QString("demo/none"),
                                                  std::nullopt},
                                                 QUrl::fromLocalFile("/nonexistent/a.txt"), 100, token)),
                 ChatError);
    EXPECT_EQ(service.startedOperations().value(Operation::download), 1);
    EXPECT_EQ(service.finishedOperations().value(Operation::download), 0);

    // The demo's failures pass through unchanged.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.edit("spaces/studio/messages/1", "x", token)),
              ChatError::permission());
    EXPECT_EQ(service.startedOperations().value(Operation::edit), 1);
    EXPECT_FALSE(service.finishedOperations().contains(Operation::edit));

    runTask(service.markRead("spaces/studio", kStart, token));
    // Read from the demo itself: the wrapper keeps no copy of the conversations, so a change made
    // through it is visible there.
    EXPECT_FALSE(demo->spaces().at(2).unread);
    EXPECT_EQ(runTask(service.search({"review", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
                                     std::nullopt, token))
                  .values.size(),
              3);
    EXPECT_EQ(service.finishedOperations().value(Operation::search), 1);
}

TEST_F(QAScenarioChatServiceTest, TheFailureConversationFailsOnceAfterItsDelay) {
    // No delays and no sequence are configured, so message loads fall back to the built-in 0.8
    // seconds. The third value names the conversation whose load is to fail.
    QAScenarioChatService service(demo, {{}, {}, QString("spaces/rowan"), false}, clock);
    // Loading another conversation first shows that it neither fails nor uses up the planned
    // failure.
    EXPECT_EQ(runTask(service.messages("spaces/studio", std::nullopt, std::nullopt, token)).values.size(), 7);
    const double before = clock.monotonicNow();
    EXPECT_EQ(runTaskExpecting<ChatError>(service.messages("spaces/rowan", std::nullopt, std::nullopt, token)),
              ChatError::network());
    // The failure arrives after the full delay, as a slow network error would, not at once.
    EXPECT_DOUBLE_EQ(clock.monotonicNow() - before, 0.8);
    EXPECT_EQ(service.injectedMessageFailures(), 1);
    // The failure is used up by the first load, so this load and the next one succeed and the
    // count of injected failures stays at 1.
    EXPECT_EQ(runTask(service.messages("spaces/rowan", std::nullopt, std::nullopt, token)).values.size(), 1);
    EXPECT_EQ(runTask(service.messages("spaces/rowan", std::nullopt, std::nullopt, token)).values.size(), 1);
    EXPECT_EQ(service.injectedMessageFailures(), 1);
    // Four loads were started and the injected failure is the one that did not finish.
    EXPECT_EQ(service.startedOperations().value(Operation::messages), 4);
    EXPECT_EQ(service.finishedOperations().value(Operation::messages), 3);
}

TEST_F(QAScenarioChatServiceTest, MessagePagesAreCutFromTheNewestEnd) {
    // The offset in the token counts from the newest message. A page ends at count minus offset
    // and starts up to 100 earlier: 250 messages at offset 100 give 50 to 149. A next token exists
    // only if older messages remain, so 100 messages need one page and 101 need two. Offsets at or
    // past the count give an empty last page. A plus sign is accepted, and the next token is
    // written without it.
    const struct {
        qsizetype count;
        std::optional<QString> token;
        QList<int> numbers;
        std::optional<QString> next;
    } cases[] = {
        {250, std::nullopt, range(150, 250), QString("qa-offset-100")},
        {250, QString("qa-offset-100"), range(50, 150), QString("qa-offset-200")},
        {250, QString("qa-offset-200"), range(0, 50), std::nullopt},
        {250, QString("qa-offset-0"), range(150, 250), QString("qa-offset-100")},
        {250, QString("qa-offset-+100"), range(50, 150), QString("qa-offset-200")},
        {250, QString("qa-offset-250"), {}, std::nullopt},
        {250, QString("qa-offset-900"), {}, std::nullopt},
        {100, std::nullopt, range(0, 100), std::nullopt},
        {101, std::nullopt, range(1, 101), QString("qa-offset-100")},
        {101, QString("qa-offset-100"), {0}, std::nullopt},
        {0, std::nullopt, {}, std::nullopt},
    };
    for (const auto &testCase : cases) {
        // A new service over its own demo for each case, so no state is carried from one row to
        // the next.
        QAScenarioChatService service(demoWithMessages(testCase.count, clock),
                                      QAScenarioChatService::Configuration::immediate(), clock);
        const Page<ChatMessage> page = runTask(service.messages("spaces/long", std::nullopt, testCase.token, token));
        EXPECT_EQ(numbersOf(page.values), testCase.numbers)
            << testCase.count << " " << testCase.token.value_or("none").toStdString();
        EXPECT_EQ(page.nextPageToken, testCase.next);
    }

    QAScenarioChatService service(demoWithMessages(10, clock), QAScenarioChatService::Configuration::immediate(),
                                  clock);
    // A missing number, a negative one, letters, a trailing space and a wrong or missing prefix.
    // These are refused as invalid input, unlike a well-formed offset past the end, which just
    // gives an empty page.
    for (const char *bad : {"qa-offset-", "qa-offset--1", "qa-offset-abc", "qa-offset-1 ", "offset-5", "5"}) {
        EXPECT_EQ(runTaskExpecting<ChatError>(service.messages("spaces/long", std::nullopt, QString(bad), token)),
                  ChatError::invalidInput("Invalid synthetic page cursor."))
            << bad;
    }
}

TEST_F(QAScenarioChatServiceTest, SyntheticAttachmentsAreWrittenAsOneFixedPrivateFile) {
    // The random part of the name keeps parallel or repeated runs from meeting in the same folder,
    // which matters because existing files make a download fail.
    const QString folder = Paths::temporaryDirectory() + "/qa-scenario-" + newUuidString();
    Paths::makePrivateDirectory(folder);
    QAScenarioChatService service(demo, QAScenarioChatService::Configuration::immediate(), clock);
    const MessageAttachment synthetic{"qa-attachment-0-0", "Synthetic note 1.txt", "text/plain", std::nullopt,
                                      QString("qa-scale/attachments/0/0"), std::nullopt};
    const QString content = "Synthetic QA attachment. This file contains no production content.\n";
    // The size limits tried below sit right at this length, so a changed text must fail here
    // first.
    ASSERT_EQ(content.toUtf8().size(), 67);
    const ChatError refused = ChatError::invalidInput("Invalid synthetic attachment destination or size limit.");

    // One byte less than the content needs. The call must be refused as a whole, without leaving a
    // shortened file.
    EXPECT_EQ(runTaskExpecting<ChatError>(
                  service.downloadPreview(synthetic, QUrl::fromLocalFile(folder + "/p66"), 66, token)),
              refused);
    EXPECT_FALSE(QFile::exists(folder + "/p66"));
    // A destination that is not a local file is refused with the same error as a limit that is too
    // small.
    EXPECT_EQ(runTaskExpecting<ChatError>(service.download(synthetic, QUrl("https://example.com/x"), token)), refused);

    // The limit is inclusive: 67 bytes may be written with a limit of 67.
    runTask(service.downloadPreview(synthetic, QUrl::fromLocalFile(folder + "/p67"), 67, token));
    QFile written(folder + "/p67");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), content.toUtf8());
    struct stat status {};
    // Looks at the entry itself and does not follow a link, so the mode checked belongs to what
    // was created at this path. The mask keeps only the permission bits, which must allow the
    // owner alone to read and write.
    ASSERT_EQ(::lstat(QFile::encodeName(folder + "/p67").constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Neither an existing file nor a link is written through.
    EXPECT_THROW(runTask(service.download(synthetic, QUrl::fromLocalFile(folder + "/p67"), token)), PathError);
    // The file was read to its end above, so the position has to go back to the start before the
    // content can be compared again.
    written.seek(0);
    EXPECT_EQ(written.readAll(), content.toUtf8());
    // The link points to a file that does not exist. Writing through the link would create that
    // file, which is what the check after the refused download looks for.
    ASSERT_EQ(::symlink(QFile::encodeName(folder + "/elsewhere").constData(),
                        QFile::encodeName(folder + "/link").constData()),
              0);
    EXPECT_THROW(runTask(service.download(synthetic, QUrl::fromLocalFile(folder + "/link"), token)), PathError);
    EXPECT_FALSE(QFile::exists(folder + "/elsewhere"));

    // Other attachments are the demo's to serve, which knows none of these.
    MessageAttachment other = synthetic;
    // Only the resource name differs from the attachment served above, so this name decides
    // whether the wrapper writes the file itself or asks the demo. The next case has no resource
    // name and goes to the demo too.
    other.resourceName = "qa-scale/other/0";
    EXPECT_EQ(runTaskExpecting<ChatError>(service.download(other, QUrl::fromLocalFile(folder + "/o1"), token)),
              ChatError::missing());
    other.resourceName.reset();
    EXPECT_EQ(runTaskExpecting<ChatError>(service.download(other, QUrl::fromLocalFile(folder + "/o2"), token)),
              ChatError::missing());
    // Of all the downloads tried in this test only the one with the exact limit succeeded, so the
    // refused and failed ones are not counted as finished.
    EXPECT_EQ(service.finishedOperations().value(Operation::download), 1);
    QDir(folder).removeRecursively();
}
