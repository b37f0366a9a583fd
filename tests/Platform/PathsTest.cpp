/*
 * Checks, against a real file system, that application folders and files are created for their
 * owner only and that symbolic links are refused. Each test works in a temporary directory of its
 * own and reads back permission bits with modeOf. Tests that depend on environment variables
 * replace them through ScopedEnvironment, whose destructor restores them even when an assertion
 * leaves the test early. The environment is process-wide, so these tests must not share a process
 * with threads that read it.
 */
#include "Platform/BundleIdentity.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using orvane::PathError;
using orvane::Paths;

namespace {

// Uses lstat, so a link is described itself and not its target. The mask drops the file-type bits
// and keeps permissions plus setuid, setgid and sticky; 0 stands for a path that cannot be
// examined.
mode_t modeOf(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

void setMode(const QString &path, mode_t mode) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void symlinkTo(const QString &target, const QString &link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnvironment final {
public:
    // An empty optional unsets the variable. The old state is read in the initialiser list, before
    // the body overwrites it.
    ScopedEnvironment(const char *name, const std::optional<QString> &value)
        : m_name(name), m_hadValue(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        // Unset and set-but-empty are different states, and qgetenv alone returns an empty array
        // for both, hence the separate flag.
        if (m_hadValue)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    bool m_hadValue;
    QByteArray m_old;
};

class PathsTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    QString at(const QString &name) const { return scratch.filePath(name); }
};

} // namespace

TEST_F(PathsTest, PrivateDirectoriesAreCreatedAndRepaired) {
    const QString nested = at("a/b/c");
    Paths::makePrivateDirectory(nested);
    // The parents made on the way must be private as well, not just the last folder.
    for (const QString &path : {at("a"), at("a/b"), nested}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(modeOf(path), 0700u);
    }

    setMode(nested, 0755);
    // The trailing slash must not keep the folder from being recognised and repaired from 0755 to
    // 0700.
    Paths::makePrivateDirectory(nested + "/");
    EXPECT_EQ(modeOf(nested), 0700u) << "an existing folder of ours is made private";
}

TEST_F(PathsTest, PrivateDirectoriesRefuseLinksFilesAndRelativePaths) {
    ASSERT_TRUE(QDir().mkdir(at("target")));
    // Set to 0755 so that a repair reaching through the link would show as 0700 in the check
    // below.
    setMode(at("target"), 0755);
    symlinkTo(at("target"), at("link"));
    EXPECT_THROW(Paths::makePrivateDirectory(at("link")), PathError);
    EXPECT_EQ(modeOf(at("target")), 0755u) << "the link's target is left alone";

    symlinkTo(at("nowhere"), at("dangling"));
    EXPECT_THROW(Paths::makePrivateDirectory(at("dangling")), PathError);
    // Creating through a dangling link would have made its target, so the target's absence is
    // checked as well as the exception.
    EXPECT_FALSE(QFileInfo::exists(at("nowhere")));

    QFile file(at("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(Paths::makePrivateDirectory(at("file")), PathError);
    EXPECT_THROW(Paths::makePrivateDirectory("relative/folder"), PathError);
    EXPECT_THROW(Paths::makePrivateDirectory(""), PathError);
}

TEST_F(PathsTest, PrivateFilesAreNewAndNeverFollowLinks) {
    const QString path = at("secret");
    // The caller owns the returned descriptor and has to close it.
    const int fd = Paths::createPrivateFile(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_EQ(modeOf(path), 0600u);

    EXPECT_THROW((void)Paths::createPrivateFile(path), PathError) << "an existing file is not reused";

    symlinkTo(at("planted"), at("link"));
    try {
        (void)Paths::createPrivateFile(at("link"));
        ADD_FAILURE() << "a link was followed";
    } catch (const PathError &error) {
        // The error names the link itself, not the place it points to.
        EXPECT_EQ(error.path(), at("link"));
    }
    EXPECT_FALSE(QFileInfo::exists(at("planted")));
}

TEST_F(PathsTest, TemporaryDirectoryIsPrivateAndNeverBareTmp) {
    const QString runtime = at("runtime");
    ASSERT_TRUE(QDir().mkdir(runtime));
    setMode(runtime, 0700);
    const ScopedEnvironment tmpdir("TMPDIR", at("tmp"));
    ASSERT_TRUE(QDir().mkdir(at("tmp")));
    // The fallback carries the effective user id, so users sharing one temporary folder get
    // different names: user 1000 gets orvane-1000.
    const QString own = at("tmp") + "/orvane-" + QString::number(::geteuid());
    {
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(Paths::temporaryDirectory(), runtime);
        // The same folder was accepted a moment ago at 0700; only its mode changes, so the switch
        // to the fallback is due to that alone.
        setMode(runtime, 0755);
        EXPECT_EQ(Paths::temporaryDirectory(), own) << "a runtime folder open to others is not used";
        EXPECT_EQ(modeOf(own), 0700u);
    }
    {
        const ScopedEnvironment xdg("XDG_RUNTIME_DIR", std::nullopt);
        // The folder made in the previous block still exists at 0700, so this also shows that a
        // private folder is accepted again.
        EXPECT_EQ(Paths::temporaryDirectory(), own);

        // In a shared folder, a folder of that name that is open to others or a link is refused.
        setMode(own, 0777);
        // Unlike makePrivateDirectory, which tightens an existing folder of ours, this lookup
        // throws and does not repair the mode.
        EXPECT_THROW((void)Paths::temporaryDirectory(), PathError);
        // The folder has to go first, since symlink() fails if the name is already taken.
        ASSERT_TRUE(QDir(own).removeRecursively());
        symlinkTo(runtime, own);
        EXPECT_THROW((void)Paths::temporaryDirectory(), PathError);
    }
}

TEST_F(PathsTest, ApplicationFoldersFollowXdg) {
    const ScopedEnvironment data("XDG_DATA_HOME", at("data"));
    const ScopedEnvironment config("XDG_CONFIG_HOME", at("config"));
    EXPECT_EQ(Paths::applicationSupportDirectory(), at("data/Orvane"));
    // Nothing created this folder beforehand, so the mode also proves that asking for the path
    // makes the directory.
    EXPECT_EQ(modeOf(at("data/Orvane")), 0700u);
    EXPECT_EQ(Paths::userDefaultsFile(),
              at("config/Orvane/") + orvane::bundle::identifier() + ".json");
}
