#include "Platform/BuildInfo.h"
#include "Platform/LaunchEnvironment.h"

#include <QCoreApplication>
#include <QTextStream>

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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(orvane::buildinfo::kApplicationName);
    QCoreApplication::setApplicationVersion(orvane::buildinfo::kVersion);

    const auto launch = orvane::LaunchEnvironment::current();
    QTextStream out(stdout);
    out << orvane::buildinfo::kApplicationName << ' ' << orvane::buildinfo::kVersion << " ("
        << orvane::buildinfo::kBundleIdentifier << ")\n";
    if (launch.hasSwitch("--version"))
        return 0;
    out << "Switches:\n";
    for (const auto &known : kKnownSwitches)
        out << "  " << QString::fromLatin1(known.name).leftJustified(34) << known.meaning << '\n';
    out << "The main window is not built yet; nothing further runs.\n";
    return 0;
}
