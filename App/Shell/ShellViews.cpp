/*
 * Connects the shell's view slots to the concrete widgets. standard() fills a ShellViews with
 * factories that capture nothing and build a new widget from the model and parent given at call
 * time, and windows() turns the filled slots into flags. The timeline, thread pane and search take
 * their row services from one helper, and views that need a link opener are handed the same shared
 * instance.
 */
#include "App/Shell/ShellViews.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "App/Attachments/AttachmentActions.h"
#include "App/Attachments/AttachmentCard.h"
#include "App/Meetings/JoinMeetingSheetView.h"
#include "App/Meetings/MeetingSheetView.h"
#include "App/Meetings/NewDMSheetView.h"
#include "App/Operations/ModelOperations.h"
#include "App/Palette/CommandPalette.h"
#include "App/Reactions/ReactionRowAccessories.h"
#include "App/Search/SearchView.h"
#include "App/Settings/ChatSettings.h"
#include "App/Shell/DesktopPasteboard.h"
#include "App/Shell/DesktopUrlOpener.h"
#include "App/Shell/SettingsScene.h"
#include "App/Sidebar/SidebarView.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Timeline/TimelineView.h"
#include "Platform/Clock.h"

namespace orvane {

namespace {

// Built on the first call and kept until the process ends, so views may hold the reference or a
// pointer to it for their whole life.
DesktopUrlOpener &urlOpener() {
    static DesktopUrlOpener opener;
    return opener;
}

DesktopPasteboard &pasteboard() {
    static DesktopPasteboard desktop;
    return desktop;
}

// The closures set here hold the model by reference, so it must outlive whatever keeps the
// returned services.
MessageRowServices messageRowServices(AppModel &model) {
    MessageRowServices services;
    services.urlOpener = &urlOpener();
    services.openThread = ModelOperations::standard(model).openThread;
    services.retry = [&model](QUuid sendID) { return model.retry(sendID); };
    services.discard = [&model](QUuid sendID) { return model.discard(sendID); };
    // The download actions are made once per set of services and copied into the closure, so its
    // cards share them. The attachments controller is dereferenced only when a card is made and
    // must exist by then.
    services.accessories.attachmentCard =
        [&model, actions = AttachmentActions::downloading(ModelOperations::standard(model).download)](
            const ChatMessage &, const MessageAttachment &attachment, QWidget *parent) -> QWidget * {
        return new AttachmentCard(attachment, *model.attachments, actions.save, actions.open, parent);
    };
    lendReactionAccessories(services, model, Clock::system());
    return services;
}

} // namespace

// An empty std::function converts to false, so a slot left unset leaves its flag off. The sidebar,
// timeline, thread pane and settings slots have no part in this result.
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
    // A view set here also enables every way into it (see windows()).
    ShellViews views;
    views.sidebar = [](AppModel &model, QWidget *parent) -> QWidget * {
        std::function<void()> openSettings;
        // Asked while the sidebar is being made, not when its link is clicked, so the settings
        // scene has to exist first; otherwise the sidebar receives an empty callback.
        if (SettingsScene::exists())
            openSettings = &SettingsScene::showCurrent;
        return new SidebarView(model, ModelOperations::standard(model), urlOpener(), std::move(openSettings), parent);
    };
    views.timeline = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new TimelineView(model, messageRowServices(model), parent);
    };
    views.threadPane = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new ThreadPane(model, messageRowServices(model), parent);
    };
    views.search = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new SearchView(model, messageRowServices(model), ModelOperations::standard(model), Clock::system(),
                              parent);
    };
    views.commandPalette = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new CommandPalette(model, ModelOperations::standard(model), Clock::system(), parent);
    };
    views.meetingSheet = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new MeetingSheetView(model, Clock::system(), urlOpener(), pasteboard(), parent);
    };
    views.joinMeetingSheet = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new JoinMeetingSheetView(model, urlOpener(), parent);
    };
    views.newDMSheet = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new NewDMSheetView(model, Clock::system(), parent);
    };
    // The notifications object is dereferenced when this factory runs, so the model's environment
    // must hold one before the settings view is made.
    views.settings = [](AppModel &model, QWidget *parent) -> QWidget * {
        return new ChatSettings(model, *model.environment().notifications, LocalInteractionStats::shared(),
                                QAInteractionBenchmark::isEnabled(), parent);
    };
    return views;
}

} // namespace orvane
