/*
 * Carries out one update, from the wait for quiet sends to the swapped release trees. install()
 * admits one run at a time and turns failures of waitUntilIdle() and performInstall() into a log
 * line and a message. performInstall() works in a folder beside the installed tree and leaves that
 * tree alone until the exchange, which it records for relaunch() before asking the application to
 * quit.
 */
#include "Updater/Updater.h"

#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Updater/BuildNumber.h"
#include "Updater/ReleaseArchive.h"
#include "Updater/ReleaseDownload.h"
#include "Updater/ReleaseFolders.h"
#include "Updater/ReleaseManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Removes the update folder unless the installation got as far as the exchange.
class UpdateFolder final {
public:
    explicit UpdateFolder(QString path) : m_path(std::move(path)) {}
    // Runs on every way out of performInstall(), exceptions included. The path is copied because
    // this object is gone once the worker reads it.
    ~UpdateFolder() {
        // A whole tree may take longer than a frame to remove.
        if (!m_kept)
            inBackground([path = m_path] { QDir(path).removeRecursively(); });
    }
    UpdateFolder(const UpdateFolder &) = delete;
    UpdateFolder &operator=(const UpdateFolder &) = delete;

    [[nodiscard]] QString filePath(const QString &name) const { return m_path + u'/' + name; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// A tree whose program cannot start must not take the place of one that can.
void requireRunnableProgram(const QString &program) {
    struct stat status {};
    const QByteArray path = QFile::encodeName(program);
    // lstat() doesn't follow links, so a symbolic link is refused even when it leads to a working
    // program. Folders can carry the execute bit too, hence the test for a regular file.
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::faccessat(AT_FDCWD, path.constData(), X_OK, AT_EACCESS) != 0)
        throw UpdateFailure(QStringLiteral("the update's program can't be started"));
}

} // namespace

QCoro::Task<void> Updater::install(Release release) {
    // Two checks that both waited for the feed find the same release; only one installs.
    if (busy)
        co_return;
    busy = true;
    // This copy can still be asked after the updater and its m_lifetime are gone.
    const CancelToken lifetime = m_lifetime;
    QString failure;
    try {
        co_await waitUntilIdle();
        co_await performInstall(release);
        // busy stays true after success, so no second installation runs over the exchanged trees.
        co_return;
    } catch (const CancellationError &) {
        // The updater is gone.
        co_return;
    } catch (const UpdateFailure &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // The updater may have gone while the work failed; the lines below use its members.
    if (lifetime.isCancelled())
        co_return;
    qCWarning(lcUpdater).noquote() << QStringLiteral("Installing build %1 failed: %2").arg(release.build).arg(failure);
    busy = false;
    message(QStringLiteral("Update failed: ") + failure);
}

QCoro::Task<void> Updater::waitUntilIdle() {
    if (isIdle())
        co_return;
    qCInfo(lcUpdater) << "Waiting until no message is being sent";
    // There is no upper limit: a send that ends after 12 seconds is noticed at the 15-second poll.
    while (!isIdle())
        co_await m_environment.clock->sleep(kIdlePollSeconds, m_lifetime);
}

QCoro::Task<void> Updater::performInstall(Release release) {
    const CancelToken lifetime = m_lifetime;
    if (!m_environment.channel || !m_environment.http)
        throw Failure(QStringLiteral("this build doesn't update itself"));
    const UpdateChannel channel = *m_environment.channel;
    if (!Release::isTrustedDownload(release.url, channel.feedURL))
        throw Failure(QStringLiteral("the download isn't on Velquor's update server"));
    // With a trailing slash left on, the parent of "/opt/app/" would come out as "/opt/app", not
    // "/opt", and the update folder would land inside the tree.
    const QString installed = QDir::cleanPath(m_environment.installedTree);
    const QString program = m_environment.program;
    UpdateFolder folder(makeUpdateFolder(QFileInfo(installed).absolutePath(), release.build));
    const QString archive = folder.filePath(QStringLiteral("release.tar.gz"));
    const QString staged = folder.filePath(QLatin1String(kReleaseTreeName));
    qCInfo(lcUpdater).noquote()
        << QStringLiteral("Downloading build %1 from %2").arg(release.build).arg(release.url.toString());
    co_await downloadRelease(*m_environment.http, release, archive, lifetime);
    qCInfo(lcUpdater).noquote()
        << QStringLiteral("Downloaded build %1: %2 bytes, digest as announced").arg(release.build).arg(release.size);
    const QByteArray key = channel.publicKey;
    // For example, "/opt/app/bin/run" in the tree "/opt/app" becomes "bin/run" below the staged
    // tree.
    const QString stagedProgram = staged + u'/' + QDir(installed).relativeFilePath(program);
    auto unpackAndVerify = [archive, staged, key, stagedProgram] {
        unpackRelease(archive, QFileInfo(staged).absolutePath());
        QFile::remove(archive);
        ReleaseManifest manifest = ReleaseManifest::verifyTree(staged, key);
        requireRunnableProgram(stagedProgram);
        return manifest;
    };
    const ReleaseManifest manifest = co_await inBackground(std::move(unpackAndVerify));
    lifetime.throwIfCancelled();
    // The signed manifest's number decides, not the feed's: with build 120 running, 119 and 120
    // are refused and 121 goes on.
    if (parseBuildNumber(manifest.build) <= currentBuild())
        throw Failure(QStringLiteral("downloaded build isn't newer"));
    qCInfo(lcUpdater).noquote() << QStringLiteral("Build %1 unpacked and verified").arg(manifest.build);
    // A send that began meanwhile finishes first; the verified tree waits for it.
    co_await waitUntilIdle();
    // Nothing is awaited between the idle test and this swap, so no send can start on the main
    // thread in between.
    exchangeTrees(installed, staged);
    // It now holds the old tree, removed at the next start.
    folder.keep();
    qCInfo(lcUpdater).noquote() << QStringLiteral("Build %1 now in %2; the previous tree waits in %3")
                                       .arg(manifest.build, installed, staged);
    m_exchange = Exchange{installed, staged, program};
    if (requestQuit)
        requestQuit();
}

} // namespace orvane
