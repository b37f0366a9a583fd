/*
 * Checks two halves of attachment handling: which URLs stage() accepts, and how safeFileName()
 * turns an arbitrary name into one that can be created in a folder. The staging tests work on real
 * files in a temporary folder, because size, kind and modification time come from the file system.
 * The naming tests are mostly tables of input and expected text, and the last one creates files
 * under the resulting names to show that a real file system takes them.
 */
#include "Chat/AttachmentPolicy.h"

#include "Chat/ChatError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TemporaryFolder.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

std::optional<ChatError> stagingError(const QUrl &url) {
    return thrownBy<ChatError>([&] { (void)AttachmentPolicy::stage(url); });
}

class AttachmentStaging : public ::testing::Test {
protected:
    QUrl writeFile(const QString &name, const QByteArray &contents) { return folder.writeFile(name, contents); }
    QUrl sparseFile(const QString &name, qint64 size) { return folder.sparseFile(name, size); }

    TemporaryFolder folder;
};

TEST_F(AttachmentStaging, DescribesTheFileAsTheFileSystemDoes) {
    // An accent, a space and a '#' test the way from URL to name: in a URL that is not encoded,
    // '#' starts the fragment and would cut the name short.
    const QUrl url = writeFile(QStringLiteral("r\u00E9sum\u00E9 #1.txt"), "hello");
    // The odd 123 milliseconds show that the time is not rounded to whole seconds.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    {
        // setFileTime() needs an open file; the block closes it again before it is staged.
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const AttachmentPolicy::Staged staged = AttachmentPolicy::stage(url);
    EXPECT_EQ(staged.url, url);
    EXPECT_EQ(staged.name, QStringLiteral("r\u00E9sum\u00E9 #1.txt"));
    EXPECT_EQ(staged.size, 5);
    ASSERT_TRUE(staged.modifiedAt.has_value());
    EXPECT_EQ(staged.modifiedAt->toDateTime(), modified);
}

// The limit is inclusive and decimal: 200,000,000 bytes pass, and the next test refuses
// 200,000,001.
TEST_F(AttachmentStaging, AcceptsEmptyFilesAndFilesOfExactlyTheLimit) {
    EXPECT_EQ(AttachmentPolicy::stage(writeFile(QStringLiteral("empty"), {})).size, 0);
    EXPECT_EQ(AttachmentPolicy::stage(sparseFile(QStringLiteral("limit"), 200'000'000)).size, 200'000'000);
}

TEST_F(AttachmentStaging, RefusesWhatCannotBeAttached) {
    const QString tooLarge = QStringLiteral("This file exceeds the app\u2019s 200 MB attachment limit.");
    const QString folderText = QStringLiteral("Attach a single file, rather than a folder.");
    const QString gone = QStringLiteral("This file is no longer available. Choose it again.");
    const QString notLocal = QStringLiteral("Choose a local file to attach.");
    // A device such as /dev/null is neither file nor folder and gets the folder text. A slash
    // after a regular file's name makes the path unresolvable, so that file counts as gone. A URL
    // without a scheme is not taken as a relative path.
    const std::pair<QUrl, QString> cases[] = {
        {sparseFile(QStringLiteral("over"), 200'000'001), tooLarge},
        {QUrl::fromLocalFile(folder.path()), folderText},
        {QUrl::fromLocalFile(QStringLiteral("/dev/null")), folderText},
        {QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing"))), gone},
        {QUrl::fromLocalFile(writeFile(QStringLiteral("plain"), "x").toLocalFile() + u'/'), gone},
        {QUrl(QStringLiteral("https://example.com/a.txt")), notLocal},
        {QUrl(QStringLiteral("report.pdf")), notLocal},
    };
    for (const auto &[url, text] : cases)
        EXPECT_EQ(stagingError(url), ChatError::invalidInput(text)) << url.toString().toStdString();
}

// Both kinds of slash separate components, and the last one that is not empty is kept, so "dir/"
// gives "dir". Colons become underscores, while control and invisible formatting characters are
// dropped. The test for a dot name has to follow that removal: ".\n." turns into ".." only once
// the newline is gone, and then becomes "attachment".
TEST(AttachmentFileName, KeepsOneCleanPathComponent) {
    const std::pair<const char *, const char *> cases[] = {
        {"report.pdf", "report.pdf"},
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {"../x", "x"},
        {"a/b", "b"},
        {"dir/", "dir"},
        {"///", "attachment"},
        {"\\\\", "attachment"},
        {"", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
        {"a/..", "attachment"},
        {".\n.", "attachment"},
        {"\n", "attachment"},
        {"a:b:c.txt", "a_b_c.txt"},
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"tab\tand\u0007bell", "tabandbell"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"zero\u200Bwidth", "zerowidth"},
        {" spaced name ", " spaced name "},
        {"\u6F22\u5B57.txt", "\u6F22\u5B57.txt"},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(AttachmentPolicy::safeFileName(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << '"' << input << '"';
    }
    // Kept out of the table because a const char * would end at the NUL; QStringLiteral carries
    // the full length.
    EXPECT_EQ(AttachmentPolicy::safeFileName(QStringLiteral("nul\0here.txt")),
              QStringLiteral("nulhere.txt"));
}

// A name may have at most 180 characters and 255 UTF-8 bytes, and is cut only between whole
// visible characters. The folder part goes before the cut: "dir/" and 300 letters leave 180
// letters, not 176.
TEST(AttachmentFileName, FitsBothTheCharacterAndTheByteLimit) {
    struct Case {
        QString name;
        QString expected;
    };
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString accented = QStringLiteral("e\u0301");
    const Case cases[] = {
        // 300 characters of one byte each: the character limit applies.
        {QString(300, u'a'), QString(180, u'a')},
        // 100 characters of three bytes each (300 bytes): 85 characters fill 255 bytes.
        {QString(100, QChar(0x6F22)), QString(85, QChar(0x6F22))},
        // Flags of 8 bytes each: 31 fit (248 bytes); the 32nd is not split.
        {flag.repeated(40), flag.repeated(31)},
        // A letter and its combining accent stay together: 85 pairs of 3 bytes.
        {accented.repeated(100), accented.repeated(85)},
        // Nothing whole fits, or only a dot does.
        {u'a' + QString(200, QChar(0x0301)), QStringLiteral("attachment")},
        {QStringLiteral(".a") + QString(200, QChar(0x0301)), QStringLiteral("attachment")},
        {QStringLiteral("dir/") + QString(300, u'b'), QString(180, u'b')},
    };
    for (const Case &c : cases) {
        const QString safe = AttachmentPolicy::safeFileName(c.name);
        EXPECT_EQ(safe, c.expected) << c.name.toStdString();
        EXPECT_LE(safe.toUtf8().size(), 255);
    }
}

TEST(AttachmentFileName, TheResultCanBeCreatedInAFolder) {
    QTemporaryDir folder;
    // Uncut, the first name would take 300 bytes and the last 320, more than the 255 that common
    // Linux file systems allow for one name.
    const QString names[] = {QString(100, QChar(0x6F22)), QStringLiteral("../../x"), QStringLiteral("a:b"),
                             QStringLiteral("\U0001F1E9\U0001F1EA").repeated(40)};
    for (const QString &name : names) {
        QFile file(QDir(folder.path()).filePath(AttachmentPolicy::safeFileName(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        // A separator or ".." left in the name would put the file in another folder.
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(folder.path()).absolutePath());
    }
}

} // namespace
} // namespace orvane
