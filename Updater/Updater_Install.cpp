#include "Updater/Updater.h"

#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Updater/BuildNumber.h"
#include "Updater/ReleaseArchive.h"
#include "Updater/ReleaseDownload.h"
#include "Updater/ReleaseFolders.h"
#include "Updater/ReleaseManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

namespace orvane {

namespace {

// Removes the update folder unless the installation got as far as the exchange.
class UpdateFolder final {
public:
    explicit UpdateFolder(QString path) : m_path(std::move(path)) {}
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

} // namespace

QCoro::Task<void> Updater::install(Release release) {
    // Two checks that both waited for the feed find the same release; only one installs.
    if (busy)
        co_return;
    busy = true;
    const CancelToken lifetime = m_lifetime;
    QString failure;
    try {
        co_await waitUntilIdle();
        co_await performInstall(release);
        co_return;
    } catch (const CancellationError &) {
        // The updater is gone.
        co_return;
    } catch (const UpdateFailure &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (lifetime.isCancelled())
        co_return;
    busy = false;
    message(QStringLiteral("Update failed: ") + failure);
}

QCoro::Task<void> Updater::waitUntilIdle() {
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
    const QString installed = QDir::cleanPath(m_environment.installedTree);
    UpdateFolder folder(makeUpdateFolder(QFileInfo(installed).absolutePath(), release.build));
    const QString archive = folder.filePath(QStringLiteral("release.tar.gz"));
    const QString staged = folder.filePath(QLatin1String(kReleaseTreeName));
    co_await downloadRelease(*m_environment.http, release, archive, lifetime);
    const QByteArray key = channel.publicKey;
    auto unpackAndVerify = [archive, staged, key] {
        unpackRelease(archive, QFileInfo(staged).absolutePath());
        QFile::remove(archive);
        return ReleaseManifest::verifyTree(staged, key);
    };
    const ReleaseManifest manifest = co_await inBackground(std::move(unpackAndVerify));
    lifetime.throwIfCancelled();
    if (parseBuildNumber(manifest.build) <= currentBuild())
        throw Failure(QStringLiteral("downloaded build isn't newer"));
    // A send that began meanwhile finishes first; the verified tree waits for it.
    co_await waitUntilIdle();
    exchangeTrees(installed, staged);
    // It now holds the old tree, removed at the next start.
    folder.keep();
    m_relaunchProgram = m_environment.program;
    if (requestQuit)
        requestQuit();
}

} // namespace orvane
