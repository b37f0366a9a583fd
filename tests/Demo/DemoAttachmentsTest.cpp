/*
 * Runs the demo service's attachment path on real files: an upload takes note of a local file, a
 * send puts it on a message, and a download or preview copies the source file to a new place. The
 * source is read again at send and at copy time, so tests alter it after the upload and expect a
 * refusal. The failure tests check the error and also that no destination file is left behind.
 * Each test has a scratch folder and a service of its own.
 */
#include "Chat/ChatError.h"
#include "Demo/DemoChatService.h"
#include "Chat/SHA256Digest.h"
#include "Platform/Crypto.h"
#include "Platform/Paths.h"
#include "Platform/Uuid.h"
#include "support/AsyncTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include <system_error>

#include <sys/stat.h>

using namespace orvane;

namespace {

// A private scratch folder of the test's own, removed afterwards.
class ScratchFolder final {
public:
    // The fresh UUID in the name keeps tests that run at the same time out of each other's folder.
    ScratchFolder() : m_path(Paths::temporaryDirectory() + "/demo-attachments-" + newUuidString()) {
        Paths::makePrivateDirectory(m_path);
    }
    ~ScratchFolder() { QDir(m_path).removeRecursively(); }
    // A copy would delete the folder in its destructor while the original still used it.
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    [[nodiscard]] QString path(const QString &name) const { return m_path + "/" + name; }

private:
    QString m_path;
};

// The i / 997 term breaks the 256-byte period of i * 31, so chunks that are swapped or repeated
// show up: byte 0 is 0, while byte 1,048,576 is 1051 & 0xff = 27. The buffer starts uninitialized,
// so the loop must set every byte.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 997) & 0xff);
    return bytes;
}

// ASSERT macros return from the function they stand in, so a failure here ends this helper and the
// calling test goes on. The file is closed, and its buffer flushed, when QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void appendToFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// ASSERT macros need a function returning void, hence EXPECT; if the file can't be opened the
// result is an empty array.
QByteArray readFile(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// lstat looks at the name itself, so a link that leads nowhere still counts as present. Any lstat
// error, not just an absent name, reads as false.
bool exists(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Hands the thrown error back as a value, so a test can compare it with the exact one it expects.
// A task can be moved but not copied, hence the std::move.
template <typename T>
ChatError chatErrorOf(QCoro::Task<T> task) {
    return runTaskExpecting<ChatError>(std::move(task));
}

class DemoAttachmentsTest : public ::testing::Test {
protected:
    // The pool's threads end here rather than at exit, taking OpenSSL's per-thread state with
    // them before the leak check runs.
    ~DemoAttachmentsTest() override { QThreadPool::globalInstance()->waitForDone(); }

    // Uploads `bytes` saved under `name` and posts a message with it; returns the attachment.
    MessageAttachment attach(const QString &name, const QByteArray &bytes) {
        writeFile(folder.path(name), bytes);
        const UploadedAttachment uploaded =
            runTask(demo.upload(QUrl::fromLocalFile(folder.path(name)), "spaces/studio", token));
        EXPECT_TRUE(uploaded.resourceName.startsWith("demo/attachments/"));
        EXPECT_TRUE(isUuid(uploaded.resourceName.mid(QString("demo/attachments/").size())));
        EXPECT_FALSE(uploaded.attachmentUploadToken);
        const ChatMessage message = runTask(demo.send(intentWith(name, uploaded), token));
        EXPECT_EQ(message.attachments.size(), 1);
        // value(0) gives a default attachment if the list is empty, where at(0) would be out of
        // range; the EXPECT above does not stop the helper.
        return message.attachments.value(0);
    }

    // Every call makes a new id, because the service answers a repeated id with the message it has
    // already posted. The file URL names the same path that was uploaded.
    SendIntent intentWith(const QString &name, const UploadedAttachment &uploaded) {
        return SendIntent(QUuid::createUuid(), {"demo-account", "spaces/studio", std::nullopt}, "See attached",
                          QUrl::fromLocalFile(folder.path(name)), std::nullopt, Timestamp{}, uploaded,
                          SendIntent::State::uploading);
    }

    // Only names a path; nothing is created there, which is what a download needs.
    QUrl destination(const QString &name) const { return QUrl::fromLocalFile(folder.path(name)); }

    // Declared first and so destroyed last, after the service whose uploads point into it. The
    // fixture's destructor body waits for the pool before that, so no pool thread is still using
    // these files when they are removed.
    ScratchFolder folder;
    DemoChatService demo;
    CancelToken token = CancelToken::none();
};

// A source longer than the recorded one gives the first error, one of the same length with other
// bytes the second. The third covers a destination that already exists, is a link or is not local.
const ChatError kChangedOrTooLarge = ChatError::invalidInput("The attached demo file changed or is too large.");
const ChatError kChanged = ChatError::invalidInput("The attached demo file changed. Attach it again.");
const ChatError kNewDestination = ChatError::invalidInput("Choose a new local destination.");

} // namespace

TEST(SHA256Digest, HexPairsAreTwoLowerCaseDigitsPerByte) {
    const QStringList pairs = SHA256Digest::fromBytes(crypto::sha256("abc"))->hexPairs();
    ASSERT_EQ(pairs.size(), 32);
    EXPECT_EQ(pairs.join(QString()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Ten would be a lone "a" without padding, so the first pair must come out as "0a"; a zero
    // byte must still give two digits.
    std::array<std::uint8_t, 32> bytes{};
    bytes[0] = 10;
    bytes[31] = 0xAB;
    const QStringList padded = SHA256Digest(bytes).hexPairs();
    EXPECT_EQ(padded.first(), "0a");
    EXPECT_EQ(padded.at(1), "00");
    EXPECT_EQ(padded.last(), "ab");
}

// The last extension decides whatever its case, so "archive.tar.gz" goes by gz alone, and an
// unknown one falls back to application/octet-stream.
TEST_F(DemoAttachmentsTest, UploadNamesTheContentTypeByTheLastExtension) {
    const struct {
        const char *name;
        const char *contentType;
    } cases[] = {
        {"notes.txt", "text/plain"},
        {"photo.PNG", "image/png"},
        {"archive.tar.gz", "application/gzip"},
        // The part before a trailing dot.
        {"report.pdf.", "application/pdf"},
        // No dot: the whole name is the extension.
        {"pdf", "application/pdf"},
        {"README", "application/octet-stream"},
        {"data.zzqqxy", "application/octet-stream"},
    };
    for (const auto &testCase : cases) {
        // The bytes are the same in every case, so the type can come only from the name.
        const MessageAttachment attachment = attach(testCase.name, "content");
        EXPECT_EQ(attachment.contentType, testCase.contentType) << testCase.name;
        EXPECT_EQ(attachment.name, testCase.name);
    }
}

TEST_F(DemoAttachmentsTest, SendAttachesTheUploadAndDownloadCopiesItPrivately) {
    // Over two chunks, so the copy loop runs more than once.
    const QByteArray content = patterned(2 * 1'048'576 + 123);
    writeFile(folder.path("big.bin"), content);
    const UploadedAttachment uploaded =
        runTask(demo.upload(QUrl::fromLocalFile(folder.path("big.bin")), "spaces/studio", token));
    const SendIntent intent = intentWith("big.bin", uploaded);
    const ChatMessage message = runTask(demo.send(intent, token));
    // The message takes its id from the intent's UUID, in upper case and without braces, and the
    // attachment's id is built on that.
    const QString id = "spaces/studio/messages/" + intent.id().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(message.attachments,
              QList<MessageAttachment>({{id + "/attachment", "big.bin", "application/octet-stream", std::nullopt,
                                         uploaded.resourceName, std::nullopt}}));

    runTask(demo.download(message.attachments.first(), destination("copy.bin"), token));
    EXPECT_EQ(readFile(folder.path("copy.bin")), content);
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder.path("copy.bin")).constData(), &status), 0);
    // The mask drops the file type bits; 0600 lets the owner read and write and gives nobody else
    // access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The limit equals the file's size exactly, which must still be accepted.
    runTask(demo.downloadPreview(message.attachments.first(), destination("preview.bin"), content.size(), token));
    EXPECT_EQ(readFile(folder.path("preview.bin")), content);
}

TEST_F(DemoAttachmentsTest, DestinationsMustBeNewLocalFiles) {
    const MessageAttachment attachment = attach("a.txt", "hello");
    writeFile(folder.path("existing.txt"), "keep me");
    EXPECT_EQ(chatErrorOf(demo.download(attachment, destination("existing.txt"), token)), kNewDestination);
    // The refusal must come before the existing file is truncated.
    EXPECT_EQ(readFile(folder.path("existing.txt")), "keep me");
    EXPECT_EQ(chatErrorOf(demo.download(attachment, QUrl("https://example.com/a.txt"), token)), kNewDestination);

    // A link is refused even when it leads nowhere, and nothing is created where it points.
    ASSERT_EQ(::symlink(QFile::encodeName(folder.path("target.txt")).constData(),
                        QFile::encodeName(folder.path("link.txt")).constData()),
              0);
    EXPECT_EQ(chatErrorOf(demo.download(attachment, destination("link.txt"), token)), kNewDestination);
    EXPECT_FALSE(exists(folder.path("target.txt")));

    // The copy itself never follows a link that appears after the checks.
    const QString raced = folder.path("raced.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(folder.path("target.txt")).constData(), QFile::encodeName(raced).constData()),
              0);
    const QUrl source = QUrl::fromLocalFile(folder.path("a.txt"));
    // Calling copyUpload directly skips the checks made by download, as if the link had appeared
    // just after them. The limit of 100 is well above the five bytes of "hello", so size cannot be
    // the cause of the refusal.
    const DemoChatService::DemoUpload upload{source, FileFingerprint::contentsOf(source), "a.txt", "text/plain"};
    EXPECT_EQ(chatErrorOf(DemoChatService::copyUpload(upload, QUrl::fromLocalFile(raced), 100)), kNewDestination);
    EXPECT_FALSE(exists(folder.path("target.txt")));
}

TEST_F(DemoAttachmentsTest, PreviewLimitsAreCheckedBeforeAnythingIsRead) {
    const MessageAttachment attachment = attach("five.bin", patterned(5000));
    // A limit of zero is refused by itself, 4096 because the file has 5000 bytes, and 5000 passes.
    // The first two must leave no destination behind.
    EXPECT_EQ(chatErrorOf(demo.downloadPreview(attachment, destination("p0"), 0, token)),
              ChatError::invalidInput("Preview size limit must be positive."));
    EXPECT_EQ(chatErrorOf(demo.downloadPreview(attachment, destination("p1"), 4096, token)),
              ChatError::invalidInput("This attachment is too large to preview."));
    EXPECT_FALSE(exists(folder.path("p0")));
    EXPECT_FALSE(exists(folder.path("p1")));
    runTask(demo.downloadPreview(attachment, destination("p2"), 5000, token));
    EXPECT_EQ(readFile(folder.path("p2")).size(), 5000);
}

TEST_F(DemoAttachmentsTest, AChangedSourceFailsTheCopyAndLeavesNoPartialFile) {
    const MessageAttachment grown = attach("grown.bin", patterned(3000));
    // The file grows from 3000 to 3004 bytes, past the size noted at upload.
    appendToFile(folder.path("grown.bin"), "more");
    EXPECT_EQ(chatErrorOf(demo.download(grown, destination("grown-copy"), token)), kChangedOrTooLarge);
    EXPECT_FALSE(exists(folder.path("grown-copy")));

    const MessageAttachment altered = attach("altered.bin", patterned(3000));
    QByteArray changed = patterned(3000);
    // Flips the lowest bit of the last byte, 44 to 45. The length stays 3000, so a size check
    // would miss it and the difference appears only at the very end of the contents.
    changed[2999] = char(changed.at(2999) ^ 1);
    writeFile(folder.path("altered.bin"), changed);
    EXPECT_EQ(chatErrorOf(demo.download(altered, destination("altered-copy"), token)), kChanged);
    EXPECT_FALSE(exists(folder.path("altered-copy")));

    const MessageAttachment removed = attach("removed.bin", patterned(10));
    ASSERT_TRUE(QFile::remove(folder.path("removed.bin")));
    // A source that is gone surfaces as the system's own error, not as a ChatError.
    EXPECT_THROW(runTask(demo.download(removed, destination("removed-copy"), token)), std::system_error);
    EXPECT_FALSE(exists(folder.path("removed-copy")));
}

TEST_F(DemoAttachmentsTest, ACancelledCopyRemovesItsDestination) {
    writeFile(folder.path("c.bin"), patterned(100));
    const QUrl source = QUrl::fromLocalFile(folder.path("c.bin"));
    const DemoChatService::DemoUpload upload{source, FileFingerprint::contentsOf(source), "c.bin", "text/plain"};
    // A separate token, because attach below still uploads and sends with the fixture's, which
    // must stay uncancelled.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runTask(DemoChatService::copyUpload(upload, destination("c-copy"), 100, cancelled)),
                 CancellationError);
    EXPECT_FALSE(exists(folder.path("c-copy")));

    // A preview closed while its copy runs lets the copy go, and with it the only preview slot.
    const MessageAttachment previewed = attach("p.bin", patterned(3 * 1'048'576));
    // The limit is 200 MiB for a 3 MiB file, so only the cancelled token can stop this copy.
    EXPECT_THROW(runTask(demo.downloadPreview(previewed, destination("p-copy"), 209'715'200, cancelled)),
                 CancellationError);
    EXPECT_FALSE(exists(folder.path("p-copy")));
}

TEST_F(DemoAttachmentsTest, SendChecksTheFileAgain) {
    writeFile(folder.path("s.txt"), "original");
    const UploadedAttachment uploaded =
        runTask(demo.upload(QUrl::fromLocalFile(folder.path("s.txt")), "spaces/studio", token));
    // Both texts have eight bytes, so the change shows only in the contents.
    writeFile(folder.path("s.txt"), "ORIGINAL");
    EXPECT_EQ(chatErrorOf(demo.send(intentWith("s.txt", uploaded), token)), kChanged);
    // The seven studio messages and six welcomes of the default history: the refused send added
    // nothing.
    EXPECT_EQ(demo.history().size(), 13);
}

TEST_F(DemoAttachmentsTest, UploadRefusesWhatCannotBeAttached) {
    EXPECT_EQ(chatErrorOf(demo.upload(QUrl("https://example.com/a.txt"), "spaces/studio", token)),
              ChatError::invalidInput("Choose a local file to attach."));
    EXPECT_EQ(chatErrorOf(demo.upload(destination("missing.txt"), "spaces/studio", token)),
              ChatError::invalidInput("This file is no longer available. Choose it again."));
}

TEST_F(DemoAttachmentsTest, OnlyUploadsOfThisServiceCanBeDownloaded) {
    const MessageAttachment attachment = attach("x.txt", "x");
    // A second service has not seen the upload, so the same resource name means nothing to it; an
    // attachment without a name is refused alike.
    DemoChatService other;
    EXPECT_EQ(chatErrorOf(other.download(attachment, destination("x1"), token)), ChatError::missing());
    MessageAttachment unnamed = attachment;
    unnamed.resourceName.reset();
    EXPECT_EQ(chatErrorOf(demo.download(unnamed, destination("x2"), token)), ChatError::missing());
    EXPECT_EQ(chatErrorOf(demo.downloadPreview(unnamed, destination("x3"), 10, token)), ChatError::missing());
    EXPECT_FALSE(exists(folder.path("x1")));
}
