// A send killed at any point, or answered ambiguously, is neither lost nor posted twice nor put
// out of order once the application starts again, and neither is a retry, recovery or discard
// killed in the run after it. Each row runs two or three child processes over one folder against
// a fake Google in this process, which outlives them all and so shows what was really posted.

#include "SendCrashPlan.h"

#include "support/ChildProcess.h"
#include "support/FakeGoogleServer.h"
#include "support/TemporaryFolder.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Step = AppModel::SendStep;
using Settle = SendCrashPlan::Settle;
using Response = FakeGoogleServer::Response;

// What the server does to a run's upload or post.
enum class ServerFault {
    none,
    // Holds the request unanswered and kills the run, before the request takes effect.
    killHolding,
    // Lets the request take effect, then kills the run while holding the answer.
    killAfterStoring,
    // Lets the request take effect, then closes the connection unanswered.
    dropAfterStoring,
    // Lets the request take effect, then answers 500.
    failAfterStoring,
};

enum class FaultRoute { post, upload };

// Where one run ends, and what the server does to it.
struct RunEnd {
    std::optional<Step> killBefore{};
    // Which time the run reaches the step, or which of its requests on the route meets the fault.
    int occurrence = 1;
    bool killAtEnd = false;
    // When a recovery or a discard puts the text back into the composer, before it stores anything.
    bool killOnTextBack = false;
    ServerFault fault = ServerFault::none;
    FaultRoute route = FaultRoute::post;

    [[nodiscard]] bool killed() const {
        return killBefore || killAtEnd || killOnTextBack || fault == ServerFault::killHolding ||
               fault == ServerFault::killAfterStoring;
    }
};

// What the conversation's draft holds at the end.
enum class DraftAfter {
    // Nothing: what was typed has been sent.
    empty,
    // What the debounced save took before the send: the first run had not recorded the send when
    // it died, and the last word, typed as the message went, had never been saved.
    firstBurst,
    // The message, with its file: recovered, or given back by a discard.
    message,
};

struct CrashRow {
    const char *name = "";
    int messages = 1;
    // The messages reply in a thread.
    bool reply = false;
    bool withFile = false;
    bool offline = false;
    RunEnd first{};
    // A run that settles what the drain left and is killed too; a third run then reports.
    std::optional<RunEnd> second{};
    Settle settle = Settle::retry;
    // Else nothing of the row reaches the server.
    bool posted = true;
    DraftAfter draft = DraftAfter::empty;
    // The last run's drain leaves sends pending, for the user's retry: they may have reached the
    // server already, their file must be chosen again, or they wait for one that may have.
    bool leftForRetry = false;
};

std::ostream &operator<<(std::ostream &out, const CrashRow &row) {
    return out << row.name;
}

const CrashRow kRows[] = {
    {.name = "TextBeforeRecording", .first = {.killBefore = Step::record}, .posted = false,
     .draft = DraftAfter::firstBurst},
    {.name = "TextBeforeTheGeneration", .first = {.killBefore = Step::readGeneration}},
    {.name = "TextBeforePosting", .first = {.killBefore = Step::post}, .leftForRetry = true},
    {.name = "TextBeforeStoringConfirmed", .first = {.killBefore = Step::storeConfirmed}, .leftForRetry = true},
    {.name = "TextAfterSending", .first = {.killAtEnd = true}},
    {.name = "TextPostHeld", .first = {.fault = ServerFault::killHolding}, .leftForRetry = true},
    {.name = "TextPostStoredThenKilled", .first = {.fault = ServerFault::killAfterStoring}, .leftForRetry = true},
    {.name = "TextPostStoredThenDropped", .first = {.fault = ServerFault::dropAfterStoring}, .leftForRetry = true},
    {.name = "FileBeforeFingerprint", .withFile = true, .first = {.killBefore = Step::fingerprint}, .posted = false,
     .draft = DraftAfter::message, .leftForRetry = true},
    {.name = "FileBeforeStoringFingerprint", .withFile = true, .first = {.killBefore = Step::storeFingerprint},
     .posted = false, .draft = DraftAfter::message, .leftForRetry = true},
    {.name = "FileBeforeStoringForTransfer", .withFile = true, .first = {.killBefore = Step::storeBeforeTransfer}},
    {.name = "FileBeforeStoringUploading", .withFile = true, .first = {.killBefore = Step::storeUploading}},
    {.name = "FileBeforeUploading", .withFile = true, .first = {.killBefore = Step::upload}, .leftForRetry = true},
    {.name = "FileBeforeStoringTheUpload", .withFile = true, .first = {.killBefore = Step::storeUpload},
     .leftForRetry = true},
    {.name = "FileBeforeStoringPosting", .withFile = true, .first = {.killBefore = Step::storePosting},
     .leftForRetry = true},
    {.name = "FileBeforeStoringTheMessage", .withFile = true, .first = {.killBefore = Step::storeMessage}},
    {.name = "FileUploadHeld", .withFile = true,
     .first = {.fault = ServerFault::killHolding, .route = FaultRoute::upload}, .leftForRetry = true},
    {.name = "FileUploadStoredThenKilled", .withFile = true,
     .first = {.fault = ServerFault::killAfterStoring, .route = FaultRoute::upload}, .leftForRetry = true},
    {.name = "FilePostStoredThenFailed", .withFile = true, .first = {.fault = ServerFault::failAfterStoring},
     .leftForRetry = true},
    {.name = "OfflineBeforeItsTurn", .offline = true, .first = {.killBefore = Step::waitForPrevious}},
    {.name = "OfflineBeforeQueueing", .offline = true, .first = {.killBefore = Step::storeQueued}},
    {.name = "OfflineFileQueued", .withFile = true, .offline = true, .first = {.killAtEnd = true}},

    {.name = "ReplyBeforeRecording", .reply = true, .first = {.killBefore = Step::record}, .posted = false,
     .draft = DraftAfter::firstBurst},
    {.name = "ReplyPostStoredThenKilled", .reply = true, .first = {.fault = ServerFault::killAfterStoring},
     .leftForRetry = true},

    {.name = "ThreeQueued", .messages = 3, .offline = true, .first = {.killAtEnd = true}},
    {.name = "ThreeQueuedDrainKilledBeforePostingTheSecond", .messages = 3, .offline = true,
     .first = {.killAtEnd = true}, .second = RunEnd{.killBefore = Step::post, .occurrence = 2}, .leftForRetry = true},
    {.name = "ThreeQueuedDrainPostStoredThenKilled", .messages = 3, .offline = true, .first = {.killAtEnd = true},
     .second = RunEnd{.occurrence = 2, .fault = ServerFault::killAfterStoring}, .leftForRetry = true},

    {.name = "RetryKilledBeforePosting", .first = {.fault = ServerFault::killHolding},
     .second = RunEnd{.killBefore = Step::post}, .leftForRetry = true},
    {.name = "RetryPostStoredThenKilled", .first = {.fault = ServerFault::killHolding},
     .second = RunEnd{.fault = ServerFault::killAfterStoring}, .leftForRetry = true},
    {.name = "RecoveryKilledBeforeStoring", .withFile = true, .first = {.killBefore = Step::fingerprint},
     .second = RunEnd{.killOnTextBack = true}, .posted = false, .draft = DraftAfter::message,
     .leftForRetry = true},
    {.name = "RecoveryKilledAfterStoring", .withFile = true, .first = {.killBefore = Step::fingerprint},
     .second = RunEnd{.killAtEnd = true}, .posted = false, .draft = DraftAfter::message},
    {.name = "DiscardKilledBeforeStoring", .first = {.fault = ServerFault::killHolding},
     .second = RunEnd{.killOnTextBack = true}, .settle = Settle::discard, .posted = false,
     .draft = DraftAfter::message, .leftForRetry = true},
    {.name = "DiscardKilledAfterStoring", .first = {.fault = ServerFault::killHolding},
     .second = RunEnd{.killAtEnd = true}, .settle = Settle::discard, .posted = false, .draft = DraftAfter::message},
};

// The elements of `list` that are among `texts`, in their order, one a line.
std::string only(const QStringList &list, const QStringList &texts) {
    QStringList kept;
    for (const QString &text : list) {
        if (texts.contains(text))
            kept.append(text);
    }
    return kept.join(u'\n').toStdString();
}

class SendCrashMatrix : public ::testing::TestWithParam<CrashRow> {
protected:
    void SetUp() override {
        const CrashRow &row = GetParam();
        const QString spaceID = google.addSpace(QJsonObject{{"displayName", "Launch"}}).value("name").toString();
        plan.port = google.server().port();
        plan.endpoints = google.endpoints();
        plan.authority = TestCertificateAuthority::shared().certificate().toPem();
        plan.accountID = google.ownUserName();
        plan.spaceID = spaceID;
        if (row.reply) {
            const QJsonObject root = google.addMessage(spaceID, QJsonObject{{"text", "Agenda"}});
            plan.threadID = root.value("thread").toObject().value("name").toString();
        }
        const QString name = QString::fromLatin1(row.name);
        for (int i = 1; i <= row.messages; ++i) {
            plan.texts.append(row.messages == 1
                                  ? QStringLiteral("Notes for row ") + name
                                  : QStringLiteral("Notes %1 of %2 for row %3").arg(i).arg(row.messages).arg(name));
        }
        if (row.withFile)
            plan.file = folder.writeFile("notes.txt", "the agenda, take two").toLocalFile();
        plan.offline = row.offline;
        plan.settle = row.settle;

        for (const FaultRoute route : {FaultRoute::post, FaultRoute::upload}) {
            const QString path = route == FaultRoute::post
                                     ? QStringLiteral("/v1/") + spaceID + QStringLiteral("/messages")
                                     : QStringLiteral("/upload/v1/") + spaceID + QStringLiteral("/attachments:upload");
            google.setHandler("POST", path, [this, route](const FakeGoogleServer::RecordedRequest &request) {
                return fault(route, request);
            });
        }
    }

    // The running child meets its run's fault on the fault's route, at the fault's request.
    std::optional<Response> fault(FaultRoute route, const FakeGoogleServer::RecordedRequest &request) {
        if (!running || running->end.fault == ServerFault::none || running->end.route != route ||
            ++running->requests != running->end.occurrence)
            return std::nullopt;
        const ServerFault kind = running->end.fault;
        if (kind != ServerFault::killHolding)
            google.modelAnswer(request);
        switch (kind) {
        case ServerFault::killHolding:
        case ServerFault::killAfterStoring:
            running->child.kill();
            return Response::neverAnswer();
        case ServerFault::dropAfterStoring:
            return Response::dropConnection();
        case ServerFault::failAfterStoring:
            return Response::json(500, QJsonObject{{"error", QJsonObject{{"code", 500}, {"status", "INTERNAL"}}}});
        case ServerFault::none:
            break;
        }
        return std::nullopt;
    }

    // Opening the cache derives its key in hundreds of thousands of small allocations; with the
    // sanitizer's full quarantine each of them is fresh memory, and a run takes seconds longer.
    static QHash<QString, QString> childEnvironment() {
        QString options = qEnvironmentVariable("ASAN_OPTIONS");
        if (!options.isEmpty())
            options += u':';
        options += QStringLiteral("quarantine_size_mb=8:max_malloc_fill_size=0");
        return {{QStringLiteral("ASAN_OPTIONS"), options}};
    }

    // Runs the row's `number`th run to its end, which `end` says.
    ChildResult run(int number, const RunEnd &end) {
        plan.run = number;
        plan.killBefore = end.killBefore;
        plan.killOccurrence = end.occurrence;
        plan.killAtEnd = end.killAtEnd;
        plan.killOnTextBack = end.killOnTextBack;
        plan.write(folder.path());
        Running current{RunningChild(number == 1 ? QStringLiteral("send_crash_first_run")
                                                 : QStringLiteral("send_crash_later_run"),
                                     {folder.path()}, childEnvironment()),
                        end};
        running = &current;
        const ChildResult result = current.child.finish();
        running = nullptr;
        return result;
    }

    // The texts of the server's messages in the row's conversation, in their order.
    [[nodiscard]] QStringList postedTexts() const {
        QStringList texts;
        for (const QJsonObject &message : google.messages(plan.spaceID))
            texts.append(message.value("text").toString());
        return texts;
    }

    // The request ids under which `text` was posted.
    [[nodiscard]] QSet<QString> requestIDs(const QString &text) const {
        QSet<QString> ids;
        for (const auto &request : google.requests("POST", QStringLiteral("/v1/") + plan.spaceID + "/messages")) {
            if (request.jsonBody().value_or(QJsonObject()).value("text").toString() == text)
                ids.insert(request.queryValue("requestId").value_or(QString()));
        }
        return ids;
    }

    struct Running {
        RunningChild child;
        RunEnd end;
        int requests = 0;
    };

    TemporaryFolder folder;
    FakeGoogleServer google;
    SendCrashPlan plan;
    Running *running = nullptr;
};

} // namespace

TEST_P(SendCrashMatrix, EachMessageIsPostedAndShownOnceInOrderOrKeptAsADraftAfterARestart) {
    const CrashRow &row = GetParam();
    // The first run types as a user does and saves nothing by hand: a kill before the send is
    // recorded loses the words typed since the draft's last debounced save, no more.
    const ChildResult first = run(1, row.first);
    ASSERT_EQ(first.exitCode, row.first.killed() ? -1 : 0) << first.standardError.toStdString();
    if (row.second) {
        const ChildResult second = run(2, *row.second);
        ASSERT_EQ(second.exitCode, row.second->killed() ? -1 : 0) << second.standardError.toStdString();
    }
    const ChildResult last = run(row.second ? 3 : 2, RunEnd{});
    ASSERT_EQ(last.exitCode, 0) << last.standardError.toStdString();
    const std::optional<SendCrashReport> report = SendCrashReport::fromJson(last.standardOutput);
    ASSERT_TRUE(report) << last.standardOutput.toStdString() << last.standardError.toStdString();

    const std::string expected = row.posted ? plan.texts.join(u'\n').toStdString() : std::string();
    for (const QString &text : plan.texts)
        EXPECT_LE(requestIDs(text).size(), 1) << "every attempt of one send carries its one request id";
    EXPECT_EQ(only(postedTexts(), plan.texts), expected) << "posted once each, in the order sent";
    EXPECT_EQ(only(report->shown, plan.texts), expected) << "shown once each, in the order sent";
    if (row.reply) {
        EXPECT_EQ(only(report->shownInThread, plan.texts), expected) << "shown once each in the thread";
    }

    switch (row.draft) {
    case DraftAfter::empty:
        EXPECT_EQ(report->draftText.value_or(QString()), QString()) << "a sent text is never also the draft";
        EXPECT_EQ(report->draftFile, std::nullopt);
        break;
    case DraftAfter::firstBurst:
        EXPECT_EQ(report->draftText, SendCrashPlan::typedBeforePause(plan.texts.constFirst()));
        EXPECT_EQ(report->draftFile, plan.file);
        break;
    case DraftAfter::message:
        EXPECT_EQ(report->draftText, plan.texts.constFirst());
        EXPECT_EQ(report->draftFile, plan.file);
        break;
    }
    EXPECT_EQ(report->pending, QStringList()) << "nothing is left unsent";
    EXPECT_EQ(report->leftAfterDrain.isEmpty(), !row.leftForRetry) << report->leftAfterDrain.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(KillPoints, SendCrashMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CrashRow> &info) { return std::string(info.param.name); });
