/*
 * Exercises uploading, downloading and previewing attachments through the real service, with real
 * files in a temporary folder and a fake server as the other end. Each test prepares files and
 * answers, runs one or more transfers, and then compares the returned value or error, the recorded
 * requests and what is left in the folder. Tokens are numbered as they are handed out, which lets
 * a test accept or refuse a particular attempt. Where something has to happen in the middle of a
 * transfer, a hook in the token source or a gate that holds back the answer fixes the moment.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestBytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include <sys/stat.h>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

// Scripts and handlers are looked up by this exact path, so it has to match the default space of
// the upload() helper.
const QString kUploadPath = QStringLiteral("/upload/v1/spaces/A/attachments:upload");
// The default resource for downloads and previews. A test must add media under this name or script
// an answer for its path before a transfer can succeed.
const QString kMedia = QStringLiteral("spaces/A/messages/M/attachments/X");
const QString kMediaPath = QStringLiteral("/v1/media/") + kMedia;

ChatError invalidInput(const char *text) { return ChatError::invalidInput(QString::fromUtf8(text)); }

const ChatError kRegularFileText = invalidInput("The attachment must be a regular file no larger than 200 MB.");
const ChatError kDriveText = ChatError::unsupported(QStringLiteral("Open Drive attachments in your browser."));
// Saving and previewing refuse the same destinations but with different texts, so the two
// constants are not interchangeable.
const ChatError kSaveDestinationText = invalidInput("Choose a new local destination in the save dialog.");
const ChatError kPreviewDestinationText = invalidInput("Choose a new local preview destination.");
const ChatError kTooLargeText = invalidInput("This attachment is too large to preview.");

Response json(int code, const QByteArray &body = "{}") { return Response::json(code, body); }

// Only the resource name varies. No value at all and an empty string are different cases for the
// service, which is why the optional is passed on untouched.
MessageAttachment attachmentWith(std::optional<QString> resourceName) {
    MessageAttachment attachment;
    attachment.id = QStringLiteral("X");
    attachment.name = QStringLiteral("photo.png");
    attachment.contentType = QStringLiteral("image/png");
    attachment.resourceName = std::move(resourceName);
    return attachment;
}

// A body sent with chunked framing, so the answer declares no length.
Response chunked(const QByteArray &body) {
    QByteArray framed;
    // Each piece is preceded by its size in hexadecimal, so a full piece of 1000 bytes starts with
    // "3e8". A body of 150'000 bytes becomes 150 pieces, and an empty body consists of the closing
    // zero chunk alone.
    for (qsizetype offset = 0; offset < body.size(); offset += 1000) {
        const QByteArray piece = body.mid(offset, 1000);
        framed += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    framed += "0\r\n\r\n";
    return Response{Response::Kind::answer, 200, {{"Transfer-Encoding", "chunked"}}, framed, std::nullopt};
}

// Kibibytes of a field of /proc/self/status such as "VmRSS" or "VmHWM".
qint64 memoryKiB(const std::string &field) {
    // The number follows the colon after some blanks and before the unit; stoll skips the blanks
    // and stops at the unit. A field that is not found gives -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":"))
            return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// Holds the folder, the server and a service whose token and refresh callbacks count their calls.
// The service comes last since its initializer uses the server and clock, and its callbacks reach
// the other members through this.
class GoogleAttachmentsTest : public ::testing::Test {
protected:
    GoogleAttachmentsTest() {
        clock.setAutoAdvance(true);
        // The space gets a fixed name so that it matches the path constants above.
        google.addSpace(QJsonObject{{"name", "spaces/A"}});
    }

    // The files in the test folder, to see that nothing temporary is left behind.
    QStringList folderEntries() const {
        // Hidden entries are included because a temporary file may start with a dot, and System
        // also brings in broken links. The names come sorted, which the comparisons with two files
        // depend on.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Only builds the URL and creates nothing, as the service refuses a destination that already
    // exists.
    QUrl destination(const QString &name = QStringLiteral("saved.png")) const {
        return QUrl::fromLocalFile(folder.filePath(name));
    }

    QCoro::Task<UploadedAttachment> upload(const QUrl &file, QString space = QStringLiteral("spaces/A")) {
        return service.upload(file, std::move(space), CancelToken::none());
    }

    // An empty URL selects the default destination. A second successful transfer in the same test
    // needs a name of its own, or the first file has to be removed.
    QCoro::Task<> download(std::optional<QString> resource = kMedia, QUrl to = {}) {
        if (to.isEmpty())
            to = destination();
        return service.download(attachmentWith(std::move(resource)), std::move(to), CancelToken::none());
    }

    QCoro::Task<> preview(qint64 maxBytes, std::optional<QString> resource = kMedia, QUrl to = {},
                          CancelToken token = CancelToken::none()) {
        if (to.isEmpty())
            to = destination();
        return service.downloadPreview(attachmentWith(std::move(resource)), std::move(to), maxBytes, std::move(token));
    }

    TemporaryFolder folder;
    FakeGoogleServer google;
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'714'557'600)};
    // Raised before use, so the first token is "token-1". Each attempt asks for a new one, which
    // makes the number in a request tell which attempt it was.
    int tokensAsked = 0;
    // The refresh callback does nothing but count. A different token after a refresh comes from
    // the numbering, not from the refresh itself.
    int refreshes = 0;
    QList<int> statuses;
    // Runs each time a token is handed out: between the file check and the sending of a body.
    std::function<void()> onToken;
    // The hook runs before the token is returned, so a change it makes to a file is in place
    // before the request can be sent.
    GoogleChatService service{[this]() -> QCoro::Task<QString> {
                                  if (onToken)
                                      onToken();
                                  co_return QStringLiteral("token-%1").arg(++tokensAsked);
                              },
                              google.client(),
                              [this]() -> QCoro::Task<> {
                                  ++refreshes;
                                  co_return;
                              },
                              google.endpoints(), clock};
};

// ---- Upload --------------------------------------------------------------------------------------

TEST_F(GoogleAttachmentsTest, UploadSendsOneMultipartBodyOfExactlyTheDeclaredLength) {
    const QByteArray content = patternBytes(300'000);
    const QUrl file = folder.writeFile(QStringLiteral("Quarterly plan.pdf"), content);

    const UploadedAttachment uploaded = runTask(upload(file));

    ASSERT_EQ(google.requests().size(), 1);
    const auto request = google.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kUploadPath);
    EXPECT_EQ(request.queryValue("uploadType"), QStringLiteral("multipart"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
    const QString contentType = QString::fromLatin1(request.header("Content-Type").value_or(""));
    // The boundary must be the prefix followed by a UUID in upper-case hexadecimal digits. It
    // differs between uploads, so it is captured here to build the expected body.
    const auto match = QRegularExpression(QStringLiteral("^multipart/related; boundary=(orvane-[0-9A-F]{8}-[0-9A-F]{4}-"
                                                         "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"))
                           .match(contentType);
    ASSERT_TRUE(match.hasMatch()) << contentType.toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();
    // The whole body is rebuilt by hand, so a missing line break or a wrong closing delimiter
    // fails the test, not only wrong file content.
    const QByteArray expected = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + R"({"filename":"Quarterly plan.pdf"})" + "\r\n--" + boundary + "\r\nContent-Type: application/pdf\r\n\r\n"
        + content + "\r\n--" + boundary + "--\r\n";
    // Compared inside EXPECT_TRUE, so a failure does not print 300'000 bytes twice.
    EXPECT_TRUE(request.body == expected);
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expected.size()));

    EXPECT_TRUE(uploaded.resourceName.startsWith(QStringLiteral("spaces/A/attachments/")));
    EXPECT_TRUE(uploaded.attachmentUploadToken.has_value());
    EXPECT_EQ(google.media(uploaded.resourceName), content);
}

TEST_F(GoogleAttachmentsTest, PartContentTypeFollowsTheExtension) {
    // Covers a name without extension, a known one, one in upper case and an unknown one. The
    // first and the last both fall back to the generic binary type.
    const QList<QPair<QString, QByteArray>> cases{{"report", "application/octet-stream"},
                                                  {"photo.png", "image/png"},
                                                  {"scan.JPG", "image/jpeg"},
                                                  {"data.unknownextension", "application/octet-stream"}};
    for (const auto &[name, type] : cases) {
        SCOPED_TRACE(name.toStdString());
        runTask(upload(folder.writeFile(name, "bytes")));
        // The blank line and the content follow the type directly, so this can only match the file
        // part and not the JSON part, which has a content type as well.
        EXPECT_TRUE(google.requests().last().body.contains("\r\nContent-Type: " + type + "\r\n\r\nbytes\r\n"));
    }
}

TEST_F(GoogleAttachmentsTest, LargestUploadStreamsFromDiskWithFlatMemory) {
    // Bodies are not kept, since a stored copy of 200 MB inside this process would spoil the
    // memory measurement. The size and digest are still recorded and are checked below.
    google.server().setKeepsBodies(false);
    // Answers in place of the model, as there is no body from which it could store media.
    google.setHandler("POST", kUploadPath, [](const FakeGoogleServer::RecordedRequest &) {
        return std::optional(json(200, R"({"attachmentDataRef":{"resourceName":"spaces/A/attachments/big"}})"));
    });
    // Exactly the largest size allowed; the next test shows that one byte more is refused. The
    // file is sparse and reads as zeros, so its content can be hashed later without being read
    // back.
    const QUrl file = folder.sparseFile(QStringLiteral("video.bin"), 200'000'000);
    // The order matters: the current size is read, then the peak is reset, then the upload runs.
    // An earlier peak would otherwise be counted as growth.
    const qint64 residentBefore = memoryKiB("VmRSS");
    // Restarts the peak count at what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";

    const UploadedAttachment uploaded = runTask(upload(file));

    const qint64 growthKiB = memoryKiB("VmHWM") - residentBefore;
    EXPECT_EQ(uploaded.resourceName, QStringLiteral("spaces/A/attachments/big"));
    ASSERT_EQ(google.requests().size(), 1);
    const auto request = google.requests().at(0);
    const qint64 declared = request.header("Content-Length").value_or("0").toLongLong();
    EXPECT_EQ(request.bodySize, declared);
    // The boundary contains no equals sign, so the last piece after splitting is the complete
    // boundary.
    const QByteArray boundary = request.header("Content-Type").value_or("").split('=').last();
    const QByteArray header = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + R"({"filename":"video.bin"})" + "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray trailer = "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(declared, header.size() + 200'000'000 + trailer.size());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(header);
    const QByteArray zeros(1 << 20, '\0');
    // The expected digest is fed in blocks of 1 MiB. That takes 190 full blocks and a last one of
    // 770'560 bytes, after which the signed counter drops below zero and ends the loop.
    for (qint64 left = 200'000'000; left > 0; left -= zeros.size())
        digest.addData(QByteArrayView(zeros).first(std::min<qint64>(left, zeros.size())));
    digest.addData(trailer);
    EXPECT_EQ(request.bodyDigest, digest.result());
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks resident in its quarantine; memory is measured without it.
    static_cast<void>(growthKiB);
#else
    // The limit is 40 MiB, about a fifth of the file, so holding the whole body in memory even
    // once would fail.
    EXPECT_LT(growthKiB, 40 * 1024) << "peak memory grew by " << growthKiB << " KiB";
#endif
}

TEST_F(GoogleAttachmentsTest, UnsuitableFilesAndSpacesAreRefusedBeforeAnyRequest) {
    const QUrl tooLarge = folder.sparseFile(QStringLiteral("huge.bin"), 200'000'001);
    const QUrl small = folder.writeFile(QStringLiteral("small.txt"), "x");
    QDir(folder.path()).mkdir(QStringLiteral("folder"));
    const QUrl directory = QUrl::fromLocalFile(folder.filePath(QStringLiteral("folder")));

    EXPECT_EQ(runTaskExpecting<ChatError>(upload(tooLarge)), kRegularFileText);
    EXPECT_EQ(runTaskExpecting<ChatError>(upload(directory)), kRegularFileText);
    EXPECT_EQ(runTaskExpecting<ChatError>(upload(QUrl(QStringLiteral("https://example.com/a.txt")))),
              invalidInput("Choose a local file."));
    // One name climbs out of its space with "..", the other does not name a space at all; both are
    // refused as malformed.
    EXPECT_EQ(runTaskExpecting<ChatError>(upload(small, QStringLiteral("spaces/A/../B"))),
              invalidInput("Invalid Google resource name."));
    EXPECT_EQ(runTaskExpecting<ChatError>(upload(small, QStringLiteral("users/A"))),
              invalidInput("Invalid Google resource name."));
    // A file that does not exist is reported as the system error itself and not as a ChatError, so
    // callers have to expect both kinds.
    const auto missing = runTaskExpecting<std::system_error>(
        upload(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.txt")))));
    EXPECT_EQ(missing.code(), std::errc::no_such_file_or_directory);
    // None of the refusals above may have cost a request, so the checks have to come before any
    // sending.
    EXPECT_TRUE(google.requests().isEmpty());
}

TEST_F(GoogleAttachmentsTest, FileChangedAfterItsCheckSendsExactlyTheDeclaredLength) {
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    folder.writeFile(QStringLiteral("notes.txt"), "0123456789");
    // ASSERT_TRUE returns from the function it stands in, which must return void. Here that only
    // ends the lambda, and the test itself goes on.
    const auto rewrite = [path](const QByteArray &contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    };

    // The token is asked for after the file was measured at 10 bytes, so the appended text arrives
    // too late and must not be sent.
    onToken = [&] { rewrite("0123456789 and what was appended meanwhile"); };
    runTask(upload(QUrl::fromLocalFile(path)));
    const auto grown = google.requests().last();
    EXPECT_TRUE(grown.body.contains("\r\n\r\n0123456789\r\n--orvane-")) << "cut at the declared length";
    EXPECT_EQ(grown.header("Content-Length"), QByteArray::number(grown.body.size()));

    // The file is measured at 200'000 bytes and then cut to 5, so the declared length can no
    // longer be met. The server may already have seen part of the request, hence the ambiguous
    // result.
    rewrite(patternBytes(200'000));
    onToken = [&] { rewrite("01234"); };
    EXPECT_EQ(runTaskExpecting<ChatError>(upload(QUrl::fromLocalFile(path))), ChatError::ambiguous())
        << "a file that shrank fails instead of hanging";
}

TEST_F(GoogleAttachmentsTest, RejectedTokenIsRefreshedOnceWithAFreshBody) {
    // The first attempt carries token-1 and is refused; the one after the refresh carries token-2
    // and passes.
    google.setAcceptedTokens({QStringLiteral("token-2")});
    service.setResponseStatusObserver([this](int code) { statuses.append(code); });
    const QUrl file = folder.writeFile(QStringLiteral("a.txt"), "content");

    runTask(upload(file));

    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(google.requests().size(), 2);
    const auto first = google.requests().at(0);
    const auto second = google.requests().at(1);
    EXPECT_EQ(first.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(second.header("Authorization"), QByteArray("Bearer token-2"));
    // The same boundary and an equal body show that the second attempt sends everything again from
    // the start, not what was left over from the first.
    EXPECT_EQ(first.header("Content-Type"), second.header("Content-Type"));
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(statuses, (QList<int>{401, 200}));

    // This upload uses token-3 and token-4, both refused. It gives up after one refresh, so the
    // totals rise by one refresh and two requests.
    google.setAcceptedTokens({QStringLiteral("never")});
    EXPECT_EQ(runTaskExpecting<ChatError>(upload(file)), ChatError::authentication());
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(google.requests().size(), 4);
}

TEST_F(GoogleAttachmentsTest, AnswersMapToAReferenceOrAnError) {
    const QUrl file = folder.writeFile(QStringLiteral("a.txt"), "content");
    // Queues one answer and runs one upload that consumes it, so the cases do not influence each
    // other.
    const auto answer = [&](Response response) {
        google.enqueue("POST", kUploadPath, std::move(response));
        return runTask(upload(file));
    };
    const auto failure = [&](Response response) {
        google.enqueue("POST", kUploadPath, std::move(response));
        return runTaskExpecting<ChatError>(upload(file));
    };

    // Either half of the reference is enough. A missing resource name becomes an empty string,
    // whereas an empty upload token becomes no value.
    const UploadedAttachment tokenOnly = answer(json(200, R"({"attachmentDataRef":{"attachmentUploadToken":"T"}})"));
    EXPECT_EQ(tokenOnly, (UploadedAttachment{QString(), QStringLiteral("T")}));
    const UploadedAttachment nameOnly =
        answer(json(200, R"({"attachmentDataRef":{"resourceName":"R","attachmentUploadToken":""}})"));
    EXPECT_EQ(nameOnly, (UploadedAttachment{QStringLiteral("R"), std::nullopt}));

    EXPECT_EQ(failure(json(200, R"({"attachmentDataRef":{}})")),
              ChatError::unsupported(QStringLiteral("Google returned no attachment reference.")));
    // The status says success but the body is not a JSON object, so whether the upload took effect
    // is unknown. The second case is valid JSON of the wrong kind and must end the same way.
    EXPECT_EQ(failure(json(200, "")), ChatError::ambiguous());
    EXPECT_EQ(failure(json(200, "[1]")), ChatError::ambiguous());
    // The count is taken right before the 503, so a rise of exactly one proves that there was no
    // second attempt.
    const qsizetype before = google.requests().size();
    EXPECT_EQ(failure(json(503)), ChatError::ambiguous());
    EXPECT_EQ(google.requests().size(), before + 1) << "an upload is never retried";
    // A 403 is a clear refusal and keeps its own error, unlike the 503 above and the lost
    // connection below, which leave the outcome open.
    EXPECT_EQ(failure(json(403)), ChatError::permission());
    EXPECT_EQ(failure(Response::dropConnection()), ChatError::ambiguous());
}

// ---- Download and preview ------------------------------------------------------------------------

TEST_F(GoogleAttachmentsTest, DownloadStreamsTheMediaIntoTheChosenFile) {
    // One byte more than 3 MiB, so the last piece cannot fill a whole block and a lost remainder
    // would be noticed.
    const QByteArray content = patternBytes(3 * 1024 * 1024 + 1);
    google.addMedia(kMedia, content, "image/png");

    runTask(download());

    QFile saved(destination().toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == content);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("saved.png")}) << "no temporary file is left";
    ASSERT_EQ(google.requests().size(), 1);
    EXPECT_EQ(google.requests().at(0).path, kMediaPath);
    EXPECT_EQ(google.requests().at(0).queryValue("alt"), QStringLiteral("media"));
}

TEST_F(GoogleAttachmentsTest, UnusableDestinationsAndResourcesAreRefusedBeforeAnyRequest) {
    const QUrl existing = folder.writeFile(QStringLiteral("existing.png"), QByteArray());
    const QUrl link = QUrl::fromLocalFile(folder.filePath(QStringLiteral("link.png")));
    // The link points to a file that does not exist. An existence check that follows links would
    // call this destination free, and writing would then create the target.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("absent.png")), link.toLocalFile()));
    const QUrl remote(QStringLiteral("https://example.com/a.png"));

    for (const QUrl &to : {existing, link, remote}) {
        SCOPED_TRACE(to.toString().toStdString());
        EXPECT_EQ(runTaskExpecting<ChatError>(download(kMedia, to)), kSaveDestinationText);
        EXPECT_EQ(runTaskExpecting<ChatError>(preview(100, kMedia, to)), kPreviewDestinationText);
    }
    EXPECT_EQ(runTaskExpecting<ChatError>(download(std::nullopt)), kDriveText);
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(100, std::nullopt)), kDriveText);
    // An empty resource name is treated differently by the two calls: a download reports it as
    // missing, while a preview gives the same answer as for a Drive attachment.
    EXPECT_EQ(runTaskExpecting<ChatError>(download(QString())), invalidInput("Missing Google media resource."));
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(100, QString())), kDriveText);
    EXPECT_EQ(runTaskExpecting<ChatError>(download(QStringLiteral("spaces/A/../B"))),
              invalidInput("Invalid Google resource name."));
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(100, QStringLiteral("a?b"))),
              invalidInput("Invalid Google resource name."));
    // Resource and destination are fine here, so the limit of zero alone causes the refusal.
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(0)), invalidInput("Preview size limit must be positive."));

    EXPECT_TRUE(google.requests().isEmpty());
    // The refused calls must not have touched the existing file, nor created the target behind the
    // link.
    EXPECT_EQ(QFileInfo(existing.toLocalFile()).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("absent.png"))));
}

TEST_F(GoogleAttachmentsTest, RedirectIsRefusedAndNeverFollowed) {
    // One redirect is queued for the download and one for the preview. The target is a path on the
    // server, so a followed redirect would appear among the recorded requests.
    const Response redirect{
        Response::Kind::answer, 302, {{"Location", "https://chat.googleapis.test/elsewhere"}}, {}, {}};
    google.enqueue("GET", kMediaPath, redirect);
    google.enqueue("GET", kMediaPath, redirect);

    EXPECT_EQ(runTaskExpecting<ChatError>(download()), ChatError::server(302));
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(100)), ChatError::server(302));

    EXPECT_EQ(google.requests().size(), 2);
    EXPECT_TRUE(google.requests("GET", QStringLiteral("/elsewhere")).isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(GoogleAttachmentsTest, StatusesAndTransportFailuresOfMediaRequests) {
    struct Case {
        Response answer;
        ChatError error;
    };
    // For media a 503 is reported as a server error with its code, whereas an upload turns it into
    // an ambiguous result, since reading again does no harm.
    const QList<Case> cases{{json(404), ChatError::missing()},
                            {json(503), ChatError::server(503)},
                            {json(403), ChatError::permission()}};
    for (const Case &failing : cases) {
        SCOPED_TRACE(failing.error.what());
        // Two copies are queued because each of the two calls below consumes one. A retry would
        // raise the count beyond two.
        google.enqueue("GET", kMediaPath, failing.answer);
        google.enqueue("GET", kMediaPath, failing.answer);
        const qsizetype before = google.requests().size();
        EXPECT_EQ(runTaskExpecting<ChatError>(download()), failing.error);
        EXPECT_EQ(runTaskExpecting<ChatError>(preview(100)), failing.error);
        EXPECT_EQ(google.requests().size(), before + 2) << "media requests are not retried";
        EXPECT_TRUE(folderEntries().isEmpty());
    }

    // A handler is used instead of queued answers, so the connection is dropped however many
    // attempts are made.
    google.setHandler("GET", kMediaPath, [](const FakeGoogleServer::RecordedRequest &) {
        return std::optional(Response::dropConnection());
    });
    EXPECT_EQ(runTaskExpecting<ChatError>(download()), ChatError::network());
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(100)), ChatError::network());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(GoogleAttachmentsTest, RejectedTokenIsRefreshedOnceForMedia) {
    google.addMedia(kMedia, "media bytes", "image/png");
    // The download uses token-1 and token-2, the preview token-3 and token-4. The first of each
    // pair is refused, which gives two refreshes and four requests in total.
    google.setAcceptedTokens({QStringLiteral("token-2"), QStringLiteral("token-4")});

    runTask(download());
    runTask(preview(100, kMedia, destination(QStringLiteral("preview.png"))));

    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(google.requests().size(), 4);
    EXPECT_EQ(folderEntries(), (QStringList{QStringLiteral("preview.png"), QStringLiteral("saved.png")}));

    // The third transfer gets token-5 and token-6, neither of which is accepted. It adds one
    // refresh and must not leave a third file in the folder.
    google.setAcceptedTokens({QStringLiteral("never")});
    EXPECT_EQ(runTaskExpecting<ChatError>(download(kMedia, destination(QStringLiteral("again.png")))),
              ChatError::authentication());
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(folderEntries().size(), 2);
}

TEST_F(GoogleAttachmentsTest, SaveFailureAfterTheTransferIsLocalNotANetworkFailure) {
    google.addMedia(kMedia, "media bytes", "image/png");
    const Gate gate;
    // The gate is captured by value, yet opening the test's own copy releases the answer, so
    // copies share one state.
    google.setHandler("GET", kMediaPath, [gate](const FakeGoogleServer::RecordedRequest &) {
        return std::optional(Response{Response::Kind::answer, 200, {}, "media bytes", {}}.heldAt(gate));
    });
    // A QCoro task starts running when it is created, so the request is already on its way before
    // anything waits for the result.
    auto downloading = download();
    // An answer held at the gate means that the first destination check has passed and the request
    // was sent. Only then does the new file test the second check.
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));
    // Someone else saves a file under that name while the transfer runs.
    folder.writeFile(QStringLiteral("saved.png"), "theirs");
    gate.open();

    const ChatError error = runTaskExpecting<ChatError>(std::move(downloading));

    EXPECT_EQ(error, kSaveDestinationText);
    EXPECT_NE(error, ChatError::network());
    QFile theirs(destination().toLocalFile());
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    // The other file must keep its content: the finished transfer may not replace it, even though
    // all its bytes arrived.
    EXPECT_EQ(theirs.readAll(), "theirs");
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("saved.png")});

    // A folder the download cannot write into is a local problem as well.
    const QUrl intoMissingFolder = QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing/saved.png")));
    // Only the kind of error is compared, not its text. The handler is still installed, but the
    // gate is already open and does not hold this request.
    EXPECT_EQ(runTaskExpecting<ChatError>(download(kMedia, intoMissingFolder)).errorCase(),
              ChatError::Case::invalidInput);
}

TEST_F(GoogleAttachmentsTest, PreviewIsWrittenWithinItsLimitAndNeverLeftPartial) {
    const QByteArray content = patternBytes(150'000);
    google.addMedia(kMedia, content, "image/png");
    const QString path = destination().toLocalFile();

    // The limit is 149'999 for 150'000 bytes, so the declared length alone is enough to refuse.
    // The next call allows exactly 150'000 and passes: the limit is inclusive.
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(content.size() - 1)), kTooLargeText) << "declared length";
    EXPECT_FALSE(QFileInfo::exists(path));

    runTask(preview(content.size()));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == content);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. A preview must be readable and
    // writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Without this the following previews would be refused for their existing destination and
    // never reach the size limit.
    QFile::remove(path);

    // Without a declared length the limit is enforced on the bytes as they come.
    google.enqueue("GET", kMediaPath, chunked(content));
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(content.size() - 1)), kTooLargeText) << "streamed bytes";
    EXPECT_FALSE(QFileInfo::exists(path));
    // 8 MiB against a limit of 1000 bytes: the limit is passed almost at once while most of the
    // body is still to come, and no partial file may remain.
    google.enqueue("GET", kMediaPath, chunked(patternBytes(8 * 1024 * 1024)));
    EXPECT_EQ(runTaskExpecting<ChatError>(preview(1000)), kTooLargeText);
    EXPECT_FALSE(QFileInfo::exists(path));
    // A body of exactly the limit has to pass without a declared length too, so the count must not
    // treat reaching the limit as exceeding it.
    google.enqueue("GET", kMediaPath, chunked(content));
    runTask(preview(content.size()));
    EXPECT_EQ(QFileInfo(path).size(), content.size());
}

TEST_F(GoogleAttachmentsTest, PreviewDestinationTakenDuringTheTransferIsNotOverwritten) {
    const Gate gate;
    google.enqueue("GET", kMediaPath, Response{Response::Kind::answer, 200, {}, "media", {}}.heldAt(gate));
    auto previewing = preview(100);
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));
    // The link appears after the destination was found free and leads nowhere. Opening it for
    // writing in the ordinary way would create elsewhere.png.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("elsewhere.png")), destination().toLocalFile()));
    gate.open();

    EXPECT_EQ(runTaskExpecting<ChatError>(std::move(previewing)), kPreviewDestinationText);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("elsewhere.png"))));
}

TEST_F(GoogleAttachmentsTest, CancelledPreviewEndsAsCancellationWithoutAFile) {
    const Gate gate;
    google.enqueue("GET", kMediaPath, Response{Response::Kind::answer, 200, {}, "media", {}}.heldAt(gate));
    // The service receives a copy of this token, and cancelling the one kept here must still reach
    // it.
    const CancelToken token;
    auto previewing = preview(100, kMedia, {}, token);
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));

    token.cancel();

    // Cancellation has its own error type, so callers can tell it from a failed transfer. The
    // answer is still held at this point, which shows that the task does not wait for it.
    runTaskExpecting<CancellationError>(std::move(previewing));
    // Releases the held answer after the preview has ended; even then no file may appear.
    gate.open();
    EXPECT_TRUE(folderEntries().isEmpty());
}

} // namespace
