#pragma once

#include "App/AppModel/AppWindow.h"

#include <QWidget>

#include <functional>

namespace orvane {

class AppModel;

// The views of the other areas that the main window places, each made on demand for the one
// model. An absent one leaves its place in the window empty and the commands that would show it
// disabled; standard() holds those this build has.
struct ShellViews {
    using Factory = std::function<QWidget *(AppModel &model, QWidget *parent)>;

    Factory sidebar;
    Factory timeline;
    Factory threadPane;
    Factory search;
    Factory commandPalette;
    Factory meetingSheet;
    Factory joinMeetingSheet;
    Factory newDMSheet;
    Factory settings;

    // The windows the shell can show: those whose view is here. Every way into a window (menu,
    // button, palette action, slash command) follows this, through the model's canShow().
    [[nodiscard]] AppWindows windows() const;

    [[nodiscard]] static ShellViews standard();
};

} // namespace orvane
