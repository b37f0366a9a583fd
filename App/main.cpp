#include "App/Attachments/PdfPagesProcess.h"
#include "App/Shell/DesktopTrayHost.h"
#include "App/Shell/DesktopUrlOpener.h"
#include "App/Shell/OrvaneApplication.h"
#include "Platform/BuildInfo.h"
#include "Platform/BundleIdentity.h"
#include "Platform/FreedHeapMemory.h"
#include "Platform/LauncherEntry.h"
#include "Platform/SingleInstance.h"
#include "Updater/Updater.h"

#include <QApplication>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

struct KnownSwitch {
    const char *name;
    const char *meaning;
};

constexpr KnownSwitch kKnownSwitches[] = {
    {"--demo", "run on the demo workspace, without an account"},
    {"--qa-space", "QA: use the test space of Config/TestSpace.json"},
    {"--qa-scale", "QA build only: run on a synthetic workspace (ORVANE_SCALE_PATH)"},
    {"--qa-e2e", "QA: write interaction metrics (ORVANE_METRICS_PATH)"},
    {"--qa-production-latency", "QA build only: scripted service delays and failures"},
    {"--qa-benchmark", "QA build only: run the interaction benchmark"},
    {"--qa-benchmark-conversation-only", "QA benchmark: measure conversation switches only"},
    {"--qa-benchmark-scroll-only", "QA benchmark: measure scrolling only"},
    {"--version", "print the version and exit"},
    {"--help", "print this text and exit"},
};

// What lives as long as the application runs.
struct Running {
    orvane::DesktopUrlOpener urlOpener;
    orvane::LauncherEntry launcher{QStringLiteral("application://velquor.desktop")};
    orvane::DesktopTrayHost trayHost;
    std::unique_ptr<orvane::OrvaneApplication> application;
};

QCoro::Task<void> launch(orvane::SingleInstance &instance, Running &running) {
    if (co_await instance.claim() == orvane::SingleInstance::Role::secondary) {
        QCoreApplication::exit(0);
        co_return;
    }
    running.application = std::make_unique<orvane::OrvaneApplication>(
        orvane::ShellEnvironment::system(running.urlOpener, running.launcher, running.trayHost));
    orvane::OrvaneApplication *application = running.application.get();
    QObject::connect(&instance, &orvane::SingleInstance::activated, application,
                     [application] { application->showMainWindow(); });
    application->showMainWindow();
}

// Answered before a display is opened, so that a terminal without one gets them too.
bool printedRequestedText(int argc, char **argv) {
    const auto asked = [argc, argv](std::string_view name) {
        return std::any_of(argv + 1, argv + argc, [name](const char *argument) { return name == argument; });
    };
    const bool help = asked("--help");
    if (!help && !asked("--version"))
        return false;
    QTextStream out(stdout);
    out << orvane::buildinfo::kApplicationName << ' ' << orvane::buildinfo::kVersion;
    if (const auto channel = orvane::UpdateChannel::compiledIn())
        out << " build " << channel->build;
    out << " (" << orvane::bundle::identifier() << ")\n";
    if (help) {
        out << "Switches:\n";
        for (const auto &known : kKnownSwitches)
            out << "  " << QString::fromLatin1(known.name).leftJustified(34) << known.meaning << '\n';
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (printedRequestedText(argc, argv))
        return 0;
    orvane::keepHeapMemoryReturnable();
    // Taken before Qt removes its own options, so that a relaunch gets them too.
    const QList<QByteArray> launchArguments(argv, argv + argc);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(orvane::buildinfo::kApplicationName));
    QApplication::setApplicationVersion(QString::fromLatin1(orvane::buildinfo::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("velquor"));
    // Closing the window never ends the application by itself: quitting waits for the draft.
    QApplication::setQuitOnLastWindowClosed(false);

    orvane::SingleInstance instance(orvane::bundle::identifier());
    Running running;
    launch(instance, running);
    const int status = QApplication::exec();
    running.application.reset();
    // Lets what the application's end cancelled finish, now that no loop runs any more.
    QCoreApplication::processEvents();
    // A preview's document may still be held where nothing lets go of it now: its program is
    // ended here, not left to outlive this process or to stay a zombie of the release that
    // replaces it.
    orvane::PdfPagesProcess::endAll();
    // An update replaced the tree: its program takes this process's place, drafts saved.
    if (orvane::Updater &updater = orvane::Updater::shared(); updater.relaunchProgram() && status == 0) {
        instance.release();
        updater.relaunch(launchArguments);
        return 1;
    }
    return status;
}
