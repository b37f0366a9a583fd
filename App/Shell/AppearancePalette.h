#pragma once

#include <QPalette>
#include <QString>

namespace orvane {

// The palette the window uses for the appearance setting: "dark" and "light" force a dark or a
// light palette; anything else ("system") keeps the desktop's own.
[[nodiscard]] QPalette appearancePalette(const QString &appearance, const QPalette &desktop);

} // namespace orvane
