#pragma once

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

    [[nodiscard]] static ShellViews standard();
};

} // namespace orvane
