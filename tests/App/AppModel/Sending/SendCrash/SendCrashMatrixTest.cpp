// A send killed at any point, or answered ambiguously, is neither lost nor posted twice once the
// application starts again. Each row runs two child processes over one folder against a fake
// Google in this process, which outlives both and so shows what was really posted.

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
using Response = FakeGoogleServer::Response;

// What the server does to the first run's upload or post.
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

struct CrashRow {
    const char *name = "";
    bool withFile = false;
    bool offline = false;
    std::optional<Step> killBefore{};
    bool killAfterSend = false;
    ServerFault fault = ServerFault::none;
    FaultRoute route = FaultRoute::post;
    // Else the text ends in the conversation's draft, never posted: the run had not recorded the
    // send, or had not recorded its file's content.
    bool posted = true;
    // The drain leaves it pending, for the user's retry: it may have reached the server already,
    // or its file must be chosen again.
    bool leftForRetry = false;
};

std::ostream &operator<<(std::ostream &out, const CrashRow &row) {
    return out << row.name;
}

const CrashRow kRows[] = {
    {.name = "TextBeforeRecording", .killBefore = Step::record, .posted = false},
    {.name = "TextBeforeTheGeneration", .killBefore = Step::readGeneration},
    {.name = "TextBeforePosting", .killBefore = Step::post, .leftForRetry = true},
    {.name = "TextBeforeStoringConfirmed", .killBefore = Step::storeConfirmed, .leftForRetry = true},
    {.name = "TextAfterSending", .killAfterSend = true},
    {.name = "TextPostHeld", .fault = ServerFault::killHolding, .leftForRetry = true},
    {.name = "TextPostStoredThenKilled", .fault = ServerFault::killAfterStoring, .leftForRetry = true},
    {.name = "TextPostStoredThenDropped", .fault = ServerFault::dropAfterStoring, .leftForRetry = true},
    {.name = "FileBeforeFingerprint", .withFile = true, .killBefore = Step::fingerprint, .posted = false,
     .leftForRetry = true},
    {.name = "FileBeforeStoringFingerprint", .withFile = true, .killBefore = Step::storeFingerprint, .posted = false,
     .leftForRetry = true},
    {.name = "FileBeforeStoringForTransfer", .withFile = true, .killBefore = Step::storeBeforeTransfer},
    {.name = "FileBeforeStoringUploading", .withFile = true, .killBefore = Step::storeUploading},
    {.name = "FileBeforeUploading", .withFile = true, .killBefore = Step::upload, .leftForRetry = true},
    {.name = "FileBeforeStoringTheUpload", .withFile = true, .killBefore = Step::storeUpload, .leftForRetry = true},
    {.name = "FileBeforeStoringPosting", .withFile = true, .killBefore = Step::storePosting, .leftForRetry = true},
    {.name = "FileBeforeStoringTheMessage", .withFile = true, .killBefore = Step::storeMessage},
    {.name = "FileUploadHeld", .withFile = true, .fault = ServerFault::killHolding, .route = FaultRoute::upload,
     .leftForRetry = true},
    {.name = "FileUploadStoredThenKilled", .withFile = true, .fault = ServerFault::killAfterStoring,
     .route = FaultRoute::upload, .leftForRetry = true},
    {.name = "FilePostStoredThenFailed", .withFile = true, .fault = ServerFault::failAfterStoring,
     .leftForRetry = true},
    {.name = "OfflineBeforeItsTurn", .offline = true, .killBefore = Step::waitForPrevious},
    {.name = "OfflineBeforeQueueing", .offline = true, .killBefore = Step::storeQueued},
    {.name = "OfflineFileQueued", .withFile = true, .offline = true, .killAfterSend = true},
};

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
        plan.text = QStringLiteral("Notes for row ") + QString::fromLatin1(row.name);
        if (row.withFile)
            plan.file = folder.writeFile("notes.txt", "the agenda, take two").toLocalFile();
        plan.offline = row.offline;
        plan.killBefore = row.killBefore;
        plan.killAfterSend = row.killAfterSend;
        plan.write(folder.path());

        if (row.fault == ServerFault::none)
            return;
        const QString route = row.route == FaultRoute::post
                                  ? QStringLiteral("/v1/") + spaceID + QStringLiteral("/messages")
                                  : QStringLiteral("/upload/v1/") + spaceID + QStringLiteral("/attachments:upload");
        google.setHandler("POST", route, [this, fault = row.fault](const FakeGoogleServer::RecordedRequest &request) {
            return firstRunFault(fault, request);
        });
    }

    // Only the first run meets the fault; the second finds an honest server.
    std::optional<Response> firstRunFault(ServerFault fault, const FakeGoogleServer::RecordedRequest &request) {
        if (!firstRun)
            return std::nullopt;
        if (fault != ServerFault::killHolding)
            google.modelAnswer(request);
        switch (fault) {
        case ServerFault::killHolding:
        case ServerFault::killAfterStoring:
            firstRun->kill();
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

    ChildResult runFirst() {
        RunningChild child(QStringLiteral("send_crash_first_run"), {folder.path()}, childEnvironment());
        firstRun = &child;
        const ChildResult result = child.finish();
        firstRun = nullptr;
        return result;
    }

    // The texts of the server's messages in the row's conversation.
    [[nodiscard]] QStringList postedTexts() const {
        QStringList texts;
        for (const QJsonObject &message : google.messages(plan.spaceID))
            texts.append(message.value("text").toString());
        return texts;
    }

    // The request ids under which the row's text was posted.
    [[nodiscard]] QSet<QString> requestIDs() const {
        QSet<QString> ids;
        for (const auto &request : google.requests("POST", QStringLiteral("/v1/") + plan.spaceID + "/messages")) {
            if (request.jsonBody().value_or(QJsonObject()).value("text").toString() == plan.text)
                ids.insert(request.queryValue("requestId").value_or(QString()));
        }
        return ids;
    }

    TemporaryFolder folder;
    FakeGoogleServer google;
    SendCrashPlan plan;
    RunningChild *firstRun = nullptr;
};

} // namespace

TEST_P(SendCrashMatrix, TheMessageIsPostedOnceOrKeptAsADraftAfterARestart) {
    const CrashRow &row = GetParam();
    const bool killed = row.killBefore || row.killAfterSend || row.fault == ServerFault::killHolding ||
                        row.fault == ServerFault::killAfterStoring;
    const ChildResult first = runFirst();
    ASSERT_EQ(first.exitCode, killed ? -1 : 0) << first.standardError.toStdString();

    const ChildResult second =
        RunningChild(QStringLiteral("send_crash_second_run"), {folder.path()}, childEnvironment()).finish();
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    const std::optional<SendCrashReport> report = SendCrashReport::fromJson(second.standardOutput);
    ASSERT_TRUE(report) << second.standardOutput.toStdString() << second.standardError.toStdString();

    const qsizetype posted = postedTexts().count(plan.text);
    EXPECT_LE(requestIDs().size(), 1) << "every attempt of one send carries its one request id";
    EXPECT_EQ(posted, row.posted ? 1 : 0);
    if (row.posted) {
        EXPECT_NE(report->draftText, plan.text) << "a sent text is never also the draft";
    } else {
        EXPECT_EQ(report->draftText, plan.text);
        EXPECT_EQ(report->draftFile, plan.file);
    }
    EXPECT_EQ(report->pending, QStringList()) << "nothing is left unsent";
    EXPECT_EQ(report->leftAfterDrain.isEmpty(), !row.leftForRetry) << report->leftAfterDrain.join(' ').toStdString();
    EXPECT_LE(report->shown.count(plan.text), 1) << "the message is shown once";
}

INSTANTIATE_TEST_SUITE_P(KillPoints, SendCrashMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CrashRow> &info) { return std::string(info.param.name); });
