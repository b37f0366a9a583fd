/*
 * Exercises a function that writes a time to a file in a given directory and hands the same time
 * back on later calls while the configuration and limit match and the record is recent enough. The
 * current time is passed in, so the tests move the clock themselves. One test changes a single
 * input per case against a fresh record, the other plants broken files.
 */
#include "Demo/QAScaleAnchor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;

namespace {

const Timestamp kFirst = Timestamp::fromSecondsSince1970(1'700'000'000);
constexpr qint64 kLimit = 100'000;

QAScaleConfiguration configuration(qint64 conversations) {
    QAScaleConfiguration result;
    result.conversationCount = conversations;
    result.conversationKinds = {{QStringLiteral("SPACE"), 2}};
    result.benchmarkMessageCount = 50;
    result.cachedConversationMessageCountsAscending = {5, 10};
    return result;
}

} // namespace

TEST(QAScaleAnchor, TheFirstTimeIsKeptForTheSameInputsWhileItIsRecent) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString directory = temporary.filePath("qa");
    const QAScaleConfiguration ten = configuration(10);

    EXPECT_EQ(QAScaleAnchor::resolve(directory, ten, kLimit, kFirst), kFirst) << "nothing recorded yet";
    struct stat info {};
    // The "qa" folder does not exist before the call, so a successful stat shows that resolving
    // created both the folder and the file.
    ASSERT_EQ(::stat(QFile::encodeName(QAScaleAnchor::filePath(directory)).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, which must be read and write
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    struct Case {
        const char *name;
        QAScaleConfiguration configuration;
        qint64 limit;
        double secondsLater;
        bool kept;
    };
    const double maximum = QAScaleAnchor::maximumAge;
    // The age bound is inclusive: at the maximum the record is kept, one second past it is
    // dropped. A negative age, as after a clock set back, drops it too.
    const QList<Case> cases{
        {"an hour later", ten, kLimit, 3600, true},
        {"at the maximum age", ten, kLimit, maximum, true},
        {"past the maximum age", ten, kLimit, maximum + 1, false},
        {"a clock set back", ten, kLimit, -1, false},
        {"another conversation count", configuration(11), kLimit, 60, false},
        {"another limit", ten, 1'000, 60, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the record of the first launch.
        QFile::remove(QAScaleAnchor::filePath(directory));
        ASSERT_EQ(QAScaleAnchor::resolve(directory, ten, kLimit, kFirst), kFirst);
        const Timestamp now = kFirst.addingSeconds(c.secondsLater);
        EXPECT_EQ(QAScaleAnchor::resolve(directory, c.configuration, c.limit, now), c.kept ? kFirst : now);
        // A time that was not kept is recorded in place of the old one.
        EXPECT_EQ(QAScaleAnchor::resolve(directory, c.configuration, c.limit, now), c.kept ? kFirst : now);
    }
}

TEST(QAScaleAnchor, AnUnreadableRecordGivesTheCurrentTime) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    for (const QByteArray &content : {QByteArray("not json"), QByteArray(R"({"fingerprint":7,"now":1})"),
                                      QByteArray(R"({"fingerprint":"x"})")}) {
        SCOPED_TRACE(content.constData());
        QFile file(QAScaleAnchor::filePath(temporary.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_EQ(QAScaleAnchor::resolve(temporary.path(), configuration(3), kLimit, kFirst), kFirst);
        // Five seconds later the first time still comes back, so the call before it replaced the
        // broken content with a usable record.
        EXPECT_EQ(QAScaleAnchor::resolve(temporary.path(), configuration(3), kLimit, kFirst.addingSeconds(5)), kFirst);
    }
}
