#include "App/AppModel/Metrics/QAInteractionBenchmark.h"

#include "Platform/BundleIdentity.h"

namespace orvane {

bool QAInteractionBenchmark::isEnabled() {
    return isEnabled(LaunchEnvironment::current(), bundle::identifier());
}

bool QAInteractionBenchmark::isEnabled(const LaunchEnvironment &launch, const QString &bundleIdentifier) {
    return launch.hasSwitch(QStringLiteral("--qa-benchmark"))
        && bundleIdentifier.startsWith(QStringLiteral("com.tamsel.orvane.qa."));
}

std::function<void(const QString &)> &QAInteractionBenchmark::paletteQueryHandler() {
    static std::function<void(const QString &)> handler;
    return handler;
}

} // namespace orvane
