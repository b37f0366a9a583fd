#pragma once

#include "Chat/SendIntent.h"
#include "Platform/CancelToken.h"
#include "Updater/UpdateChannel.h"
#include "Updater/UpdateFailure.h"
#include "Updater/UpdateRelease.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Clock;
class HttpClient;
class UserDefaults;

// Keeps a maker's release tree up to date from the signed feed: a check 20 seconds after the
// window first shows, then every 7 days, and whenever the user asks. Only a tree whose signed
// manifest verifies updates itself; any other build says where to download the application.
// Nothing unverified is used: the feed's signature before decoding, the archive's size and
// digest before unpacking, the new tree's manifest before the exchange. Main thread only; the
// file work runs on worker threads.
class Updater final {
public:
    using Release = UpdateRelease;
    // The maker's download page compiled into this build.
    [[nodiscard]] static QString defaultDownloadPage();
    using Failure = UpdateFailure;

    struct Environment {
        // Absent in every build but a maker's release: such a build never updates itself.
        std::optional<UpdateChannel> channel;
        // The running release tree, and the program inside it that a relaunch starts.
        QString installedTree;
        QString program;
        HttpClient *http = nullptr;
        Clock *clock = nullptr;
        UserDefaults *defaults = nullptr;
        // Where the download-page message sends the user: host name and path, no scheme.
        QString downloadPage = defaultDownloadPage();

        // This process's: the compiled-in channel, the tree around the running program, the shared
        // HTTP client, the system clock and the user's settings.
        [[nodiscard]] static Environment system();
    };

    // A build that cannot update itself.
    Updater();
    explicit Updater(Environment environment);
    ~Updater();
    Updater(const Updater &) = delete;
    Updater &operator=(const Updater &) = delete;

    // The process's updater, over Environment::system().
    [[nodiscard]] static Updater &shared();

    // The release the last successful check found newer than the running build.
    std::optional<Release> available;
    // True while an installation runs; a check and a second installation then do nothing.
    bool busy = false;
    // Whether no send would be cut off by replacing the application now.
    std::function<bool()> isIdle = [] { return true; };
    // Shows a message to the user; absent, messages are dropped.
    std::function<void(QString)> onMessage;
    // Asks the application to quit, once the new tree is in place.
    std::function<void()> requestQuit;

    // Starts the first check and the 7-day timer when this build can update itself; returns at
    // once, and a second call does nothing.
    void schedule();
    // Never throws; returns after the check and any installation it started.
    QCoro::Task<void> check(bool userInitiated);
    // Never throws; does nothing while another installation runs.
    QCoro::Task<void> install(Release release);

    // Whether this build may update itself: it carries a channel and the running tree verifies,
    // lies outside /usr and sits in a folder we may write. Worked out once, off the main thread.
    QCoro::Task<bool> canUpdate();
    // The build of the running tree as its verified manifest states it, once canUpdate() found it
    // verifies; 0 before and for a tree that does not. The signed number is what the feed's is
    // compared with: one compiled into the program could disagree and install the same release
    // at every start.
    [[nodiscard]] qint64 currentBuild() const { return m_currentBuild; }
    // The automatic-update setting: on unless "autoUpdate" holds false.
    [[nodiscard]] bool autoUpdate() const;
    // The program to start in place of this process once it has ended: set when the new tree was
    // put in place.
    [[nodiscard]] std::optional<QString> relaunchProgram() const;
    // Replaces this process with the new tree's program, `arguments` its whole argv as this
    // process got it. When that program cannot start, puts the previous tree back and starts its
    // program instead; returns only when neither could start, each failure logged.
    void relaunch(const QList<QByteArray> &arguments);

    // The download page message of a build that does not update itself.
    [[nodiscard]] QString downloadPageMessage() const;

    // False while a send is in flight or some pending send is still being prepared, uploaded or
    // posted; failed and ambiguous ones do not hold an update back.
    [[nodiscard]] static bool sendsAreIdle(bool inFlightSends, const QList<SendIntent> &pendingOperations);

    static constexpr double kFirstCheckDelaySeconds = 20;
    static constexpr int kCheckIntervalSeconds = 604800;
    static constexpr double kIdlePollSeconds = 5;
    // The feed and its signature are a few hundred bytes; more is no feed of ours.
    static constexpr qint64 kLargestFeedBytes = 1 << 20;

private:
    QCoro::Task<void> runSchedule();
    QCoro::Task<void> runWeeklyChecks();
    QCoro::Task<Release> fetchFeed();
    QCoro::Task<void> performInstall(Release release);
    QCoro::Task<void> waitUntilIdle();
    void message(const QString &text) const;

    // Two release trees swapped in place: the new one at `installedTree`, the one it replaced at
    // `previousTree`.
    struct Exchange {
        QString installedTree;
        QString previousTree;
        QString program;
    };

    Environment m_environment;
    std::optional<bool> m_canUpdate;
    qint64 m_currentBuild = 0;
    bool m_scheduled = false;
    // Cancelled when the updater goes: every wait and request of its tasks ends with it.
    CancelToken m_lifetime;
    std::optional<Exchange> m_exchange;
};

} // namespace orvane
