#include "App/Shell/ShellViews.h"

namespace orvane {

ShellViews ShellViews::standard() {
    // The sidebar, timeline, thread pane, search, command palette, the meeting and new-message
    // sheets and the settings view join here as their areas are built.
    return {};
}

} // namespace orvane
