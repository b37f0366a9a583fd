/*
 * Checks a settings store kept as a JSON object in one file: typed reads, persistence between
 * instances, file permissions, and what survives damage or a power cut. Tests write through one
 * instance, then look at the raw file or open a second instance on the same path, which shows that
 * a change reached the disk without any explicit save call. The fixture gives each test its own
 * temporary folder.
 */
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/FileCutRecorder.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using orvane::UserDefaults;

namespace {

mode_t modeOf(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // The mask drops the file type bits that st_mode also carries, so a regular file with mode
    // 0100600 compares as 0600. A path that can't be examined yields 0, which no expectation here
    // accepts.
    return status.st_mode & 07777;
}

// A missing file and an empty one both read as an empty array.
QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    // Must stay below scratch: members are initialised in order of declaration, and this path is
    // built from it. The folders in the path don't exist yet.
    QString file = scratch.filePath("config/Orvane/settings.json");
};

} // namespace

TEST_F(UserDefaultsTest, ValuesOfAnotherTypeReadAsAbsent) {
    UserDefaults defaults(file);
    defaults.setString("text", "x");
    defaults.setDouble("fraction", 1.5);
    defaults.setInteger("count", 3);
    defaults.setBool("flag", false);
    defaults.set("mixed", QJsonArray{"a", 1});
    defaults.setString("notBase64", "a*b");

    EXPECT_EQ(defaults.stringValue("text"), "x");
    EXPECT_EQ(defaults.boolValue("text"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("text"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("text"), std::nullopt);
    EXPECT_EQ(defaults.stringListValue("text"), std::nullopt);

    EXPECT_EQ(defaults.doubleValue("fraction"), 1.5);
    // Conversion works one way. The integer 3 also reads as the double 3.0, but 1.5 is not cut to
    // an integer, and a bool is not a number at all.
    EXPECT_EQ(defaults.integerValue("fraction"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("count"), 3);
    EXPECT_EQ(defaults.doubleValue("count"), 3.0);
    EXPECT_EQ(defaults.boolValue("flag"), false);
    EXPECT_EQ(defaults.doubleValue("flag"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("flag"), std::nullopt);
    // One element that isn't a string makes the whole list absent; the strings in it are not
    // returned on their own. The raw value stays readable.
    EXPECT_EQ(defaults.stringListValue("mixed"), std::nullopt);
    EXPECT_EQ(defaults.value("mixed"), QJsonValue(QJsonArray{"a", 1}));
    EXPECT_EQ(defaults.dataValue("notBase64"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, PersistsAcrossInstancesInAPrivateFile) {
    const QString conversationKey = "lastSelectedConversation.users/123";
    {
        UserDefaults defaults(file);
        defaults.setString(conversationKey, "spaces/AAA");
        defaults.setStringList("favorites", {"spaces/B", QString::fromUtf16(u"\u00E9\U0001F600")});
        // The length is given because the data starts with a zero byte; without it QByteArray
        // would stop there and be empty.
        defaults.setData("blob", QByteArray("\x00\xFF\x10", 3));
        // The largest qint64, 2^63 - 1, has no exact double and would round to 2^63, so it comes
        // back intact only if the file keeps it as an integer.
        defaults.setInteger("big", std::numeric_limits<qint64>::max());
        defaults.setDouble("when", 736259400.123456);
        defaults.setBool("gone", true);
        defaults.remove("gone");
        defaults.setString("alsoGone", "x");
        // Storing null acts as removal: the key is absent when read again, not present with a null
        // value.
        defaults.set("alsoGone", QJsonValue::Null);
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(scratch.filePath("config/Orvane")), 0700u);

    const UserDefaults reread(file);
    EXPECT_EQ(reread.stringValue(conversationKey), "spaces/AAA");
    EXPECT_EQ(reread.stringListValue("favorites"), (QStringList{"spaces/B", QString::fromUtf16(u"\u00E9\U0001F600")}));
    EXPECT_EQ(reread.dataValue("blob"), QByteArray("\x00\xFF\x10", 3));
    EXPECT_EQ(reread.integerValue("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reread.doubleValue("when"), 736259400.123456);
    EXPECT_EQ(reread.value("gone"), std::nullopt);
    EXPECT_EQ(reread.value("alsoGone"), std::nullopt);
}

// A power cut at any moment of a save leaves the old settings or the new ones, whole; once the
// save returned, only the new ones. Both for the first save and for one replacing a file.
TEST_F(UserDefaultsTest, APowerCutLeavesTheOldOrTheNewSettingsAndAfterTheSaveTheNew) {
    for (const bool replacing : {false, true}) {
        QTemporaryDir folder;
        const QString path = folder.filePath("settings.json");
        UserDefaults defaults(path);
        if (replacing)
            defaults.setString("theme", "dark");
        // On the first pass no file exists yet, so this is empty. On the second it holds the dark
        // theme, saved before the recorder starts and so not part of the recording.
        const QByteArray before = contentsOf(path);

        std::vector<orvane::testing::FileCutRecorder::Leftover> moments;
        {
            const orvane::testing::FileCutRecorder recorder(folder.path());
            defaults.setString("theme", "light");
            moments = recorder.leftovers("settings.json");
        }
        const QByteArray after = contentsOf(path);
        ASSERT_NE(after, before);
        ASSERT_GE(moments.size(), 2u) << "the save syncs nothing";
        for (std::size_t moment = 0; moment < moments.size(); ++moment) {
            const auto &left = moments[moment];
            // The last moment stands for a cut after the save has returned, when the old content
            // is no longer acceptable.
            const bool returned = moment + 1 == moments.size();
            EXPECT_FALSE(left.torn) << replacing << " " << moment;
            // The file may be missing in one situation: during the first save, before it returns.
            // When replacing, there has to be a file at every moment.
            if (replacing || returned) {
                EXPECT_FALSE(left.missing) << replacing << " " << moment;
            }
            for (const QByteArray &whole : left.whole)
                EXPECT_TRUE(whole == after || (!returned && whole == before)) << replacing << " " << moment << whole.constData();
        }
        EXPECT_EQ(moments.back().whole, std::set<QByteArray>{after}) << replacing;
        EXPECT_FALSE(moments.back().missing) << replacing;
    }
}

TEST_F(UserDefaultsTest, DamagedFileReadsEmptyAndIsKeptUntilTheNextChange) {
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("config/Orvane")));
    // The first text is cut off in the middle; the second is valid JSON but an array, while
    // settings need an object at the top.
    for (const QByteArray &damaged : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]")}) {
        SCOPED_TRACE(damaged.constData());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        out.close();

        UserDefaults defaults(file);
        EXPECT_EQ(defaults.value("a"), std::nullopt);
        defaults.remove("a");
        EXPECT_EQ(contentsOf(file), damaged) << "reading and removing nothing leave the file alone";
        // The first real change rewrites the file from the empty state, so the damaged text is
        // gone and the new key stands alone.
        defaults.setBool("b", true);
        EXPECT_EQ(contentsOf(file), "{\"b\":true}");
    }
}

TEST_F(UserDefaultsTest, NumbersWithoutJsonFormAreNotStored) {
    UserDefaults defaults(file);
    defaults.setDouble("ratio", 0.5);
    // A refused value leaves the key as it was: the ratio stays 0.5 rather than being removed. In
    // the next line a single infinity rejects the whole array.
    defaults.setDouble("ratio", std::nan(""));
    defaults.set("list", QJsonArray{1, std::numeric_limits<double>::infinity()});
    EXPECT_EQ(defaults.doubleValue("ratio"), 0.5);
    EXPECT_EQ(defaults.value("list"), std::nullopt);
    EXPECT_EQ(UserDefaults(file).doubleValue("ratio"), 0.5);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheSettingsFile) {
    EXPECT_EQ(UserDefaults::standard().filePath(), orvane::Paths::userDefaultsFile());
}
