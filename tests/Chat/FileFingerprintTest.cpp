/*
 * Checks that contentsOf() stages a file, reads it through and returns its byte count with the
 * SHA-256 of its contents, and that the resulting record survives JSON, comparison and hashing.
 * Staging errors come through with their own texts, while a failure to open or read is a
 * std::system_error. Since a file can change between staging and reading, some tests use files
 * under /proc, whose reported size does not match what they yield.
 */
#include "Chat/FileFingerprint.h"

#include "Chat/ChatError.h"
#include "Platform/Crypto.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "support/TemporaryFolder.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <system_error>

namespace orvane {
namespace {

std::optional<ChatError> fingerprintError(const QUrl &url) {
    return thrownBy<ChatError>([&] { (void)FileFingerprint::contentsOf(url); });
}

class FileFingerprinting : public ::testing::Test {
protected:
    QUrl writeFile(const QString &name, const QByteArray &contents) { return folder.writeFile(name, contents); }
    QUrl sparseFile(const QString &name, qint64 size) { return folder.sparseFile(name, size); }

    TemporaryFolder folder;
};

TEST_F(FileFingerprinting, HashesKnownContents) {
    EXPECT_EQ(FileFingerprint::contentsOf(writeFile(QStringLiteral("abc"), "abc")),
              (FileFingerprint{3, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")}));
    // An empty file is valid and gets the digest of zero bytes.
    EXPECT_EQ(FileFingerprint::contentsOf(writeFile(QStringLiteral("empty"), {})),
              (FileFingerprint{0, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")}));
}

TEST_F(FileFingerprinting, HashesAcrossChunkBoundaries) {
    QByteArray contents;
    // The contents end 5 bytes past three times 1,048,576, so the last read is a short one.
    // Without the i / 251 term the pattern would repeat every 256 bytes and each megabyte would be
    // alike; a block read twice or out of order would then leave the digest unchanged.
    for (int i = 0; contents.size() < 3 * 1'048'576 + 5; ++i)
        contents.append(char(i * 31 + i / 251));
    const FileFingerprint fingerprint = FileFingerprint::contentsOf(writeFile(QStringLiteral("multi"), contents));
    EXPECT_EQ(fingerprint.size, contents.size());
    // The expected digest is taken over the whole buffer in a single call, independent of how the
    // file is read.
    EXPECT_EQ(fingerprint.sha256, crypto::sha256Hex(contents));
}

TEST_F(FileFingerprinting, AcceptsAFileOfExactlyTheLimit) {
    EXPECT_EQ(FileFingerprint::contentsOf(sparseFile(QStringLiteral("limit"), 200'000'000)),
              (FileFingerprint{200'000'000, QStringLiteral("d162f6594b643795442d4c7bba3a1711962b9e63717625d9f1f9696df315c86b")}));
}

// The texts are the ones AttachmentPolicy::stage() gives for the same URLs. One byte over the
// limit is refused from the file's size.
TEST_F(FileFingerprinting, PassesOnStagingErrors) {
    EXPECT_EQ(fingerprintError(sparseFile(QStringLiteral("over"), 200'000'001)),
              ChatError::invalidInput(QStringLiteral("This file exceeds the app\u2019s 200 MB attachment limit.")));
    EXPECT_EQ(fingerprintError(QUrl::fromLocalFile(folder.path())),
              ChatError::invalidInput(QStringLiteral("Attach a single file, rather than a folder.")));
    EXPECT_EQ(fingerprintError(QUrl(QStringLiteral("https://example.com/a"))),
              ChatError::invalidInput(QStringLiteral("Choose a local file to attach.")));
}

// Files under /proc report a size of 0 yet have contents: to the fingerprint they are files
// that grew after they were staged.
TEST_F(FileFingerprinting, NoticesAFileThatGrewWhileItWasRead) {
    EXPECT_EQ(fingerprintError(QUrl::fromLocalFile(QStringLiteral("/proc/self/status"))),
              ChatError::invalidInput(QStringLiteral("The attachment changed while it was being read. Choose it again.")));
}

TEST_F(FileFingerprinting, StopsReadingOnceAFileGrowsPastTheLimit) {
    // The page map runs to gigabytes; only just over 200,000,000 bytes of it may be read.
    const QString pageMap = QStringLiteral("/proc/self/pagemap");
    if (!QFileInfo(pageMap).isReadable())
        GTEST_SKIP() << "no readable page map";
    // The reported size of 0 gets this file past the staging check, so the limit has to be
    // enforced again on the bytes read. Passing it has its own text, different from that of a file
    // that merely grew.
    EXPECT_EQ(fingerprintError(QUrl::fromLocalFile(pageMap)),
              ChatError::invalidInput(QStringLiteral("The attachment changed or exceeds 200 MB.")));
}

TEST_F(FileFingerprinting, ReportsFilesThatCannotBeOpenedOrReadAsFileErrors) {
    const QUrl locked = writeFile(QStringLiteral("locked"), "secret");
    // Takes away every permission, so that opening fails for an ordinary user.
    QFile::setPermissions(locked.toLocalFile(), {});
    // Root opens any file; reading this process's memory at offset 0 fails for everyone.
    const QUrl unreadable = QFileInfo(locked.toLocalFile()).isReadable()
                                ? QUrl::fromLocalFile(QStringLiteral("/proc/self/mem"))
                                : locked;
    // A ChatError would not match this catch and would fail the test: the caller must be able to
    // tell a file error from a refused attachment. The code has to carry the actual system error,
    // hence not 0.
    try {
        (void)FileFingerprint::contentsOf(unreadable);
        ADD_FAILURE() << "no error";
    } catch (const std::system_error &error) {
        EXPECT_NE(error.code().value(), 0);
    }
}

// Writing gives sorted keys without spaces. Reading accepts any key order and ignores unknown
// fields, but a missing field, a size given as text or with a fraction, or a null digest is an
// error.
TEST(FileFingerprintRecord, JsonHasExactlyTheTwoFields) {
    const FileFingerprint fingerprint{42, QStringLiteral("00ff")};
    EXPECT_EQ(canonicalJson(fingerprint.toJson()), QByteArray(R"({"sha256":"00ff","size":42})"));
    EXPECT_EQ(FileFingerprint::fromJson(JsonReader::parse(R"({"size":42,"sha256":"00ff","other":1})")), fingerprint);
    const char *const invalid[] = {R"({"sha256":"00ff"})", R"({"size":42})", R"({"size":"42","sha256":"00ff"})",
                                   R"({"size":4.5,"sha256":"00ff"})", R"({"size":42,"sha256":null})"};
    for (const char *json : invalid)
        EXPECT_THROW((void)FileFingerprint::fromJson(JsonReader::parse(json)), JsonError) << json;
}

TEST(FileFingerprintRecord, BothFieldsTakePartInEqualityAndHash) {
    const FileFingerprint base{3, QStringLiteral("abc")};
    const FileFingerprint otherSize{4, QStringLiteral("abc")};
    const FileFingerprint otherDigest{3, QStringLiteral("abd")};
    EXPECT_EQ(base, (FileFingerprint{3, QStringLiteral("abc")}));
    EXPECT_EQ(qHash(base), qHash(FileFingerprint{3, QStringLiteral("abc")}));
    EXPECT_NE(base, otherSize);
    EXPECT_NE(base, otherDigest);
    // The repeated base is dropped, and the two that differ in a single field are kept.
    EXPECT_EQ((QSet<FileFingerprint>{base, otherSize, otherDigest, base}.size()), 3);
}

} // namespace
} // namespace orvane
