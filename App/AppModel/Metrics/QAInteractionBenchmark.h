#pragma once

#include "Platform/LaunchEnvironment.h"

#include <QString>

#include <functional>

namespace orvane {

// The QA interaction benchmark's switch: "--qa-benchmark" counts only in a build whose identifier
// begins with "com.tamsel.orvane.qa." (the dot included), so no other build can be driven by it.
class QAInteractionBenchmark final {
public:
    QAInteractionBenchmark() = delete;

    // Worked out anew from the process's arguments and this build's identifier at every call.
    [[nodiscard]] static bool isEnabled();
    [[nodiscard]] static bool isEnabled(const LaunchEnvironment &launch, const QString &bundleIdentifier);

    // Sets the command palette's query without keystrokes; empty until a palette stores one.
    // Main thread only.
    [[nodiscard]] static std::function<void(const QString &)> &paletteQueryHandler();
};

} // namespace orvane
