/*
 * Decides whether the running build may update itself, checks the signed feed on a timer or on
 * request, and passes a newer release to install(). canUpdate() comes first: it verifies the
 * installed tree, keeps the answer and sets the current build that check() compares with the feed.
 * schedule() starts the delayed first check and the repeating ones, whose coroutines run on
 * without a caller waiting. They copy m_lifetime, which the destructor cancels, and test the copy
 * after a wait before they touch members again.
 */
#include "Updater/Updater.h"

#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/Logging.h"
#include "Platform/UserDefaults.h"
#include "Updater/BuildNumber.h"
#include "Updater/Ed25519Signature.h"
#include "Updater/ReleaseManifest.h"
#include "Updater/ReleaseFolders.h"
#include "Updater/SmallDocumentFetch.h"
#include "Updater/UpdaterBuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <qcoro/qcorofuture.h>

#include <unistd.h>
#include <variant>

namespace orvane {

Updater::Environment Updater::Environment::system() {
    Environment environment;
    environment.channel = UpdateChannel::compiledIn();
    // With the program at /opt/velquor/bin/velquor, the first absolutePath() gives
    // /opt/velquor/bin and the second the tree, /opt/velquor.
    environment.program = QCoreApplication::applicationFilePath();
    // A release tree keeps its program in "bin/".
    environment.installedTree = QFileInfo(QFileInfo(environment.program).absolutePath()).absolutePath();
    environment.http = &HttpClient::shared();
    environment.clock = &Clock::system();
    environment.defaults = &UserDefaults::standard();
    return environment;
}

QString Updater::defaultDownloadPage() {
    return QString::fromLatin1(updaterbuildinfo::kDownloadPage);
}

Updater::Updater() = default;

Updater::Updater(Environment environment) : m_environment(std::move(environment)) {}

// Coroutines still waiting hold copies of this token; cancelling tells them that the updater is
// gone.
Updater::~Updater() {
    m_lifetime.cancel();
}

// Made on the first call, which must come after the QCoreApplication exists, because the
// environment asks it for the program's path.
Updater &Updater::shared() {
    static Updater updater(Environment::system());
    return updater;
}

void Updater::message(const QString &text) const {
    if (onMessage)
        onMessage(text);
}

QString Updater::downloadPageMessage() const {
    return QStringLiteral("This build doesn't update itself. Download the latest Velquor from ") +
           m_environment.downloadPage + u'.';
}

// Automatic updates count as on when there are no defaults or the setting was never stored.
bool Updater::autoUpdate() const {
    if (!m_environment.defaults)
        return true;
    return m_environment.defaults->boolValue(QStringLiteral("autoUpdate")).value_or(true);
}

QCoro::Task<bool> Updater::canUpdate() {
    if (m_canUpdate)
        co_return *m_canUpdate;
    const CancelToken lifetime = m_lifetime;
    const Environment &environment = m_environment;
    // Cleaning drops a trailing slash, without which the parent would come out wrong:
    // "/opt/velquor/" would give "/opt/velquor" instead of "/opt".
    const QString tree = QDir::cleanPath(environment.installedTree);
    const QString parent = QFileInfo(tree).absolutePath();
    // A package manager owns what lies under /usr, and a tree we cannot swap cannot update.
    const char *refusal = !environment.channel ? "it carries no update channel"
                          : !environment.http || !environment.clock ? "it has no network or clock"
                          : tree.isEmpty() || tree == QStringLiteral("/usr") || tree.startsWith(QStringLiteral("/usr/"))
                              ? "its tree belongs to the system"
                          : !environment.program.startsWith(tree + u'/') ? "its program lies outside its tree"
                          : ::access(QFile::encodeName(parent).constData(), W_OK) != 0
                              ? "the folder around its tree is not writable"
                              : nullptr;
    // The refusal is stored, so later calls return it without testing or logging again.
    if (refusal) {
        qCInfo(lcUpdater) << "This build doesn't update itself:" << refusal;
        m_canUpdate = false;
        co_return false;
    }
    // The key and the tree's path are copied into the task, which may still be running when the
    // updater is destroyed.
    const QByteArray key = environment.channel->publicKey;
    // Reading every file of the tree takes far longer than a frame.
    auto verify = [tree, key]() -> std::variant<ReleaseManifest, QString> {
        // Failures become a QString in the variant, so the code after the wait handles them as a
        // value.
        try {
            return ReleaseManifest::verifyTree(tree, key);
        } catch (const UpdateFailure &failure) {
            return failure.message();
        } catch (const std::exception &error) {
            return QString::fromLocal8Bit(error.what());
        }
    };
    const std::variant<ReleaseManifest, QString> verified = co_await inBackground(std::move(verify));
    // `this` may be gone after the wait, so the token's local copy is read before any member. The
    // false returned here is not stored.
    if (lifetime.isCancelled())
        co_return false;
    // Two callers can both reach the verification; the one that finishes second takes the stored
    // answer.
    if (m_canUpdate)
        co_return *m_canUpdate;
    if (const QString *failure = std::get_if<QString>(&verified)) {
        qCWarning(lcUpdater).noquote() << QStringLiteral("This build doesn't update itself: its tree %1 doesn't verify: %2")
                                              .arg(tree, *failure);
        m_canUpdate = false;
        co_return false;
    }
    const QString &signedBuild = std::get<ReleaseManifest>(verified).build;
    if (signedBuild != environment.channel->build)
        qCWarning(lcUpdater).noquote()
            << QStringLiteral("This program was built as build %1 but its tree is signed as build %2; the signed build counts")
                   .arg(environment.channel->build, signedBuild);
    // Set before m_canUpdate and with no wait between them, so whoever sees true also finds the
    // signed build number.
    m_currentBuild = parseBuildNumber(signedBuild);
    m_canUpdate = true;
    co_return true;
}

// Only the first call starts the checks; m_scheduled guards against a second set of timers.
void Updater::schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    runSchedule();
}

QCoro::Task<void> Updater::runSchedule() {
    const CancelToken lifetime = m_lifetime;
    if (!co_await canUpdate() || lifetime.isCancelled())
        co_return;
    const QString parent = QFileInfo(QDir::cleanPath(m_environment.installedTree)).absolutePath();
    // The tree an earlier update replaced, and anything a killed update left behind.
    inBackground([parent] { removeUpdateFolders(parent); });
    // Not awaited, so the weekly interval counts from now and runs alongside the first check's
    // delay.
    runWeeklyChecks();
    try {
        co_await m_environment.clock->sleep(kFirstCheckDelaySeconds, lifetime);
    } catch (const CancellationError &) {
        co_return;
    }
    co_await check(false);
}

QCoro::Task<void> Updater::runWeeklyChecks() {
    const CancelToken lifetime = m_lifetime;
    for (;;) {
        try {
            // The sleep comes before the check, so this loop's first check is a full interval
            // after its start; the early one belongs to runSchedule().
            co_await m_environment.clock->sleep(kCheckIntervalSeconds, lifetime);
        } catch (const CancellationError &) {
            co_return;
        }
        // The interval runs on while a check waits for the feed or an installation.
        check(false);
    }
}

// Expects canUpdate() to have answered true, since it dereferences the channel and the HTTP client
// untested. Throws on failure and leaves reporting to check().
QCoro::Task<Updater::Release> Updater::fetchFeed() {
    const UpdateChannel channel = *m_environment.channel;
    HttpRequest request{"GET", channel.feedURL, {{"Cache-Control", "no-cache"}}};
    request.timeoutSeconds = 15;
    HttpRequest signatureRequest = request;
    // The suffix goes after the whole URL: a feed at ".../latest.json" has its signature at
    // ".../latest.json.sig".
    signatureRequest.url = QUrl(channel.feedURL.toString() + QStringLiteral(".sig"));
    // The updater may be gone when a request ends: only copies are read after the first wait.
    const CancelToken lifetime = m_lifetime;
    HttpClient &http = *m_environment.http;
    const HttpResponse feed = co_await fetchSmallDocument(http, request, kLargestFeedBytes, lifetime);
    lifetime.throwIfCancelled();
    // The two files are fetched one after the other; if the host replaces them in between, the
    // signature doesn't match and this check fails.
    const HttpResponse signature = co_await fetchSmallDocument(http, signatureRequest, kLargestFeedBytes, lifetime);
    // Only what the maker signed is decoded; a redirect or an error page is no feed.
    if (feed.status != 200 || signature.status != 200)
        throw Failure(QStringLiteral("the feed's host answered HTTP %1 and %2").arg(feed.status).arg(signature.status));
    if (!verifyEd25519(channel.publicKey, feed.body, signature.body))
        throw Failure(QStringLiteral("the feed isn't signed by Velquor's developer"));
    std::optional<Release> release = Release::decode(feed.body);
    if (!release)
        throw Failure(QStringLiteral("the feed couldn't be read"));
    co_return *release;
}

// `userInitiated` decides two things: whether the outcome is told through onMessage, and whether a
// newer release is installed even with automatic updates off. Background checks report to the log
// only.
QCoro::Task<void> Updater::check(bool userInitiated) {
    const CancelToken lifetime = m_lifetime;
    const bool updatable = co_await canUpdate();
    if (lifetime.isCancelled())
        co_return;
    if (!updatable) {
        if (userInitiated)
            message(downloadPageMessage());
        co_return;
    }
    // Read after the wait for canUpdate(), so it reflects the present state; no feed is fetched
    // while it is set.
    if (busy)
        co_return;
    qCInfo(lcUpdater).noquote() << QStringLiteral("Checking for updates at %1%2")
                                       .arg(m_environment.channel->feedURL.toString(),
                                            userInitiated ? QStringLiteral(", as the user asked") : QString());
    // Stays empty when the fetch fails, which brings both kinds of failure to the one test below.
    // A failed check leaves `available` as an earlier check set it.
    std::optional<Release> release;
    try {
        release = co_await fetchFeed();
    } catch (const CancellationError &) {
        co_return;
    } catch (const UpdateFailure &failure) {
        qCWarning(lcUpdater).noquote() << QStringLiteral("The check failed: %1").arg(failure.message());
    } catch (const std::exception &error) {
        qCWarning(lcUpdater).noquote() << QStringLiteral("The check failed: %1").arg(QString::fromLocal8Bit(error.what()));
    }
    if (lifetime.isCancelled())
        co_return;
    if (!release) {
        if (userInitiated)
            message(QStringLiteral("Couldn't check for updates."));
        co_return;
    }
    // Only a strictly higher build counts: with build 41 running, a feed naming 42 is offered,
    // while 41 or 40 clears `available` and reads as up to date.
    if (release->build > currentBuild()) {
        qCInfo(lcUpdater).noquote() << QStringLiteral("The feed names build %1 (version %2), newer than the running build %3")
                                           .arg(release->build)
                                           .arg(release->version)
                                           .arg(currentBuild());
        // Recorded before the install decision, so the release stays known when automatic updates
        // are off.
        available = release;
        if (userInitiated || autoUpdate())
            co_await install(*release);
        co_return;
    }
    qCInfo(lcUpdater).noquote()
        << QStringLiteral("Up to date: the feed names build %1 and build %2 runs").arg(release->build).arg(currentBuild());
    available.reset();
    if (userInitiated)
        message(QStringLiteral("Velquor is up to date."));
}

// Reports whether no message is on its way out. Intents that are prepared, uploading or posting
// count as unfinished and those in other states do not; an empty list with nothing in flight is
// idle.
bool Updater::sendsAreIdle(bool inFlightSends, const QList<SendIntent> &pendingOperations) {
    if (inFlightSends)
        return false;
    for (const SendIntent &intent : pendingOperations) {
        if (intent.state == SendIntent::State::prepared || intent.state == SendIntent::State::uploading ||
            intent.state == SendIntent::State::posting)
            return false;
    }
    return true;
}

} // namespace orvane
