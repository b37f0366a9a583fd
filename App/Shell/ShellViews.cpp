#include "App/Shell/ShellViews.h"

#include "App/AppModel/AppModel.h"
#include "App/Palette/CommandPalette.h"
#include "App/Shell/DesktopUrlOpener.h"
#include "App/Shell/ModelOperations.h"
#include "App/Sidebar/SidebarView.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Timeline/TimelineView.h"
#include "Platform/Clock.h"

namespace orvane {

namespace {

DesktopUrlOpener &urlOpener() {
    static DesktopUrlOpener opener;
    return opener;
}

MessageRowServices messageRowServices(AppModel &model) {
    MessageRowServices services;
    services.urlOpener = &urlOpener();
    services.openThread = ModelOperations::standard(model).openThread;
    services.retry = [&model](QUuid sendID) { return model.retry(sendID); };
    services.discard = [&model](QUuid sendID) { return model.discard(sendID); };
    return services;
}

} // namespace

AppWindows ShellViews::windows() const {
    AppWindows shown;
    shown.setFlag(AppWindow::commandPalette, bool(commandPalette));
    shown.setFlag(AppWindow::search, bool(search));
    shown.setFlag(AppWindow::meetingSheet, bool(meetingSheet));
    shown.setFlag(AppWindow::joinSheet, bool(joinMeetingSheet));
    shown.setFlag(AppWindow::newDMSheet, bool(newDMSheet));
    return shown;
}

ShellViews ShellViews::standard() {
    // The search, the meeting and new-message sheets and the settings view join here as their
    // areas are built; a view set here also enables every way into it (see windows()).
    ShellViews views;
    views.sidebar = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new SidebarView(model, ModelOperations::standard(model), urlOpener(), {}, parent);
    };
    views.timeline = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new TimelineView(model, messageRowServices(model), parent);
    };
    views.threadPane = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new ThreadPane(model, messageRowServices(model), parent);
    };
    views.commandPalette = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new CommandPalette(model, ModelOperations::standard(model), Clock::system(), parent);
    };
    return views;
}

} // namespace orvane
