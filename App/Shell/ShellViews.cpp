#include "App/Shell/ShellViews.h"

#include "App/Palette/CommandPalette.h"
#include "App/Shell/DesktopUrlOpener.h"
#include "App/Shell/ModelOperations.h"
#include "App/Sidebar/SidebarView.h"
#include "Platform/Clock.h"

namespace orvane {

ShellViews ShellViews::standard() {
    // The timeline, thread pane, search, the meeting and new-message sheets and the settings view
    // join here as their areas are built.
    ShellViews views;
    views.sidebar = [](AppModel &model, QWidget *parent) -> QWidget * {
        static DesktopUrlOpener urlOpener;
        return new SidebarView(model, ModelOperations::standard(model), urlOpener, {}, parent);
    };
    views.commandPalette = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new CommandPalette(model, ModelOperations::standard(model), Clock::system(), parent);
    };
    return views;
}

} // namespace orvane
