/*
 * Checks where the Google OAuth client file is looked for and which copy is used. The first test
 * pins the list of paths, once for given folders and once for the running build; the others pass
 * their own list to read(), with files laid out in a temporary folder. Order in the list is
 * precedence: the first path that exists decides the result, even if it cannot be read.
 */
#include "Auth/OAuthClientFile.h"
#include "Platform/BuildInfo.h"
#include "Platform/BundleIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

void writeFile(const QString &path, const QByteArray &content) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(OAuthClientFile, InstalledCopyFirstWorkingDirectoryOnlyInQaBuilds) {
    EXPECT_EQ(OAuthClientFile::searchPaths("/opt/v/share/velquor", false, "/home/u/src"),
              QStringList{"/opt/v/share/velquor/Config/GoogleOAuth.json"});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(OAuthClientFile::searchPaths("/opt/v/share/velquor", true, "/home/u/src"),
              (QStringList{"/opt/v/share/velquor/Config/GoogleOAuth.json", "/home/u/src/Config/GoogleOAuth.json"}));

    const bool qaBuild = bundle::isQABuild();
    const QStringList paths = OAuthClientFile::searchPaths();
    ASSERT_EQ(paths.size(), qaBuild ? 2 : 1);
    EXPECT_EQ(paths.constFirst(), QString(buildinfo::kInstalledDataDirectory) + "/Config/GoogleOAuth.json");
    if (qaBuild) {
        EXPECT_EQ(paths.constLast(), QDir::current().filePath("Config/GoogleOAuth.json"));
    }
}

TEST(OAuthClientFile, ReadsTheFirstPlaceThatExists) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString installed = root.filePath("installed/Config/GoogleOAuth.json");
    const QString working = root.filePath("work/Config/GoogleOAuth.json");
    const QStringList paths{installed, working};

    try {
        (void)OAuthClientFile::read(paths);
        ADD_FAILURE() << "read a missing file";
    } catch (const OAuthClientFile::ReadError &error) {
        EXPECT_TRUE(error.description().contains(installed)) << error.description().toStdString();
    }

    writeFile(working, "working");
    EXPECT_EQ(OAuthClientFile::read(paths), "working");
    // The working copy is still on disk, so this result shows that order, not mere presence, picks
    // the file.
    writeFile(installed, "installed");
    EXPECT_EQ(OAuthClientFile::read(paths), "installed");
}

TEST(OAuthClientFile, AnUnreadableInstalledFileIsNotPassedOver) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString installed = root.filePath("installed/Config/GoogleOAuth.json");
    const QString working = root.filePath("work/Config/GoogleOAuth.json");
    // The path exists but cannot be read as a file. Moving on to the next path would return
    // "working" and hide the broken installation.
    ASSERT_TRUE(QDir().mkpath(installed)); // a folder where the file should be
    writeFile(working, "working");
    EXPECT_THROW((void)OAuthClientFile::read({installed, working}), OAuthClientFile::ReadError);
}
