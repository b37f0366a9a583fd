/*
 * Runs GoogleMultipartStream over a ten-byte file in a temporary folder and checks the bytes it
 * yields between a fixed header and trailer. readsOf drains a stream in reads of one size, so a
 * test can compare both the joined body and the place where each read stopped. The later tests
 * change the file after a stream is constructed, or name a file that does not exist, to pin how
 * the declared size and the real file interact.
 */
#include "Google/GoogleMultipartStream.h"

#include "Chat/ChatError.h"
#include "support/TemporaryFolder.h"
#include "support/Thrown.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QByteArray header = "--B\r\nheader\r\n\r\n";
const QByteArray trailer = "\r\n--B--\r\n";

// Reads the stream `size` bytes at a time; each read's bytes as one entry.
QList<QByteArray> readsOf(GoogleMultipartStream &stream, qint64 size) {
    QList<QByteArray> reads;
    for (;;) {
        QByteArray buffer(size, Qt::Uninitialized);
        const qint64 count = stream.read(buffer.data(), size);
        // Zero and -1 both end the loop, so a finished stream and a failed one look alike here;
        // the shrinking-file test calls read directly to tell them apart.
        if (count <= 0)
            return reads;
        reads.append(buffer.left(count));
    }
}

class GoogleMultipartStreamTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    const QString path = folder.writeFile(QStringLiteral("photo.png"), "0123456789").toLocalFile();

    void rewriteFile(const QByteArray &contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
};

TEST_F(GoogleMultipartStreamTest, PartsFollowOneAnotherAndNoReadSpansTwo) {
    GoogleMultipartStream stream(header, path, 10, trailer);

    // At 7 bytes a read the header gives 7, 7 and 1, the file 7 and 3, and the trailer 7 and 2.
    const QList<QByteArray> reads = readsOf(stream, 7);

    EXPECT_EQ(stream.length(), header.size() + 10 + trailer.size());
    EXPECT_EQ(reads.join(), header + "0123456789" + trailer);
    // Part boundaries fall between reads: header 15 bytes, file 10, trailer 9.
    const QList<QByteArray> expected{"--B\r\nhe", "ader\r\n\r", "\n", "0123456", "789", "\r\n--B--", "\r\n"};
    EXPECT_EQ(reads, expected);
    EXPECT_TRUE(stream.atEnd());
    char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), -1) << "the end stays the end";
}

TEST_F(GoogleMultipartStreamTest, FileIsHeldToTheDeclaredSize) {
    GoogleMultipartStream grown(header, path, 10, trailer);
    rewriteFile("0123456789 and more written meanwhile");
    EXPECT_EQ(readsOf(grown, 64).join(), header + "0123456789" + trailer) << "a file that grew is cut";

    // Declaring more bytes than the file holds is accepted at construction; the shortfall shows
    // only when the file part runs dry after 5 of 40 bytes, and the trailer is then never sent.
    GoogleMultipartStream shrunk(header, path, 40, trailer);
    rewriteFile("01234");
    QByteArray buffer(64, Qt::Uninitialized);
    EXPECT_EQ(shrunk.read(buffer.data(), 64), header.size());
    EXPECT_EQ(shrunk.read(buffer.data(), 64), 5);
    EXPECT_EQ(shrunk.read(buffer.data(), 64), -1) << "a file that shrank fails instead of waiting";
    EXPECT_EQ(shrunk.read(buffer.data(), 64), -1);
    EXPECT_EQ(shrunk.bytesAvailable(), 0);
}

TEST_F(GoogleMultipartStreamTest, UnreadableFileIsRefusedAtOnce) {
    // The stream is constructed but not read, so the error has to come from the constructor.
    const auto error = thrownBy<ChatError>(
        [&] { GoogleMultipartStream(header, folder.filePath(QStringLiteral("gone.png")), 10, trailer); });

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ChatError::invalidInput(QStringLiteral("The attachment could not be read.")));
}

} // namespace
