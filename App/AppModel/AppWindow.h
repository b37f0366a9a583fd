#pragma once

#include <QFlags>

namespace orvane {

// The windows that menus, buttons, palette actions and slash commands open by setting a flag of
// the model. The desktop shell says which of them it can show; a way into one that it cannot
// show is disabled or absent, and the flag never stays set, since nothing would be shown while it
// blocks what it blocks (read marking, the composer's focus, the working area).
enum class AppWindow : unsigned {
    commandPalette = 1u << 0,
    search = 1u << 1,
    meetingSheet = 1u << 2,
    joinSheet = 1u << 3,
    newDMSheet = 1u << 4,
};
Q_DECLARE_FLAGS(AppWindows, AppWindow)
Q_DECLARE_OPERATORS_FOR_FLAGS(AppWindows)

inline constexpr AppWindows kEveryAppWindow = AppWindows(AppWindow::commandPalette) | AppWindow::search |
                                              AppWindow::meetingSheet | AppWindow::joinSheet | AppWindow::newDMSheet;

} // namespace orvane
