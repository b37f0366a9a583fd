/*
 * Builds the application from the real system environment, with no test doubles, and checks that
 * nothing it depends on was left out. The fixture makes the desktop services, then the environment
 * from them, then the application, and the tests read back what the model, the shell and the
 * operations ended up with. One test goes through a table of named slots, and the other opens the
 * about box from the menu and looks for the icon.
 */
#include "App/AppModel/AppModel.h"
#include "App/Shell/AboutBox.h"
#include "App/Shell/DesktopTrayHost.h"
#include "App/Shell/MainWindow.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/DesktopUrlOpener.h"
#include "App/Shell/OrvaneApplication.h"
#include "Platform/LauncherEntry.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

// The application as main puts it together, on this test session's private desktop. Tests that
// inject their own services cannot see a slot that production leaves empty; this one can.
class ProductionComposition : public ::testing::Test {
protected:
    // The check is reduced to a bool where the table is written, because the slots have unrelated
    // types: pointers, callables and one comparison.
    struct Slot {
        const char *name;
        bool filled;
    };

    // Uses EXPECT and not ASSERT, so one run names every empty slot instead of stopping at the
    // first.
    static void expectFilled(const std::vector<Slot> &checked) {
        for (const Slot &slot : checked)
            EXPECT_TRUE(slot.filled) << slot.name << " is left empty in the running app";
    }

    // The order of these members matters. The environment is built from the three services above
    // it and the application from the environment, and destruction runs the other way round, so
    // the application goes first.
    DesktopUrlOpener urlOpener;
    LauncherEntry launcher{QStringLiteral("application://velquor.desktop")};
    DesktopTrayHost trayHost;
    const ShellEnvironment environment = ShellEnvironment::system(urlOpener, launcher, trayHost);
    OrvaneApplication application{environment};
    // What the model was finally made with, the shell's own services included.
    const AppModelEnvironment &model = application.model().environment();
};

// Each area that lands a service or a view adds its slot here.
TEST_F(ProductionComposition, FillsEveryServiceOperationAndView) {
    // Operations are read from the finished application and views from the environment it was
    // given. A callable counts as filled when it converts to true; it is not called, so this says
    // nothing about what it does.
    const ModelOperations &operations = application.operations();
    const ShellViews &views = environment.views;
    expectFilled({
        {"model: defaults", model.defaults != nullptr},
        {"model: keychain", model.keychain != nullptr},
        {"model: clock", model.clock != nullptr},
        {"model: http", model.http != nullptr},
        {"model: urlOpener", model.urlOpener != nullptr},
        {"model: makeReachability", bool(model.makeReachability)},
        {"model: makeSystemEvents", bool(model.makeSystemEvents)},
        {"model: themeManager", model.themeManager != nullptr},
        {"model: filePicker", model.filePicker != nullptr},
        {"model: saveLocationPicker", model.saveLocationPicker != nullptr},
        {"model: pasteboard", model.pasteboard != nullptr},
        {"model: windows", model.windows == views.windows()},
        {"shell: trayAvailable", bool(environment.trayAvailable)},
        {"shell: trayHost", environment.trayHost != nullptr},
        {"shell: updateDockBadge", bool(environment.updateDockBadge)},
        {"shell: logGeometry", bool(environment.logGeometry)},
        {"shell: terminate", bool(environment.terminate)},
        {"shell: updater", environment.updater != nullptr},
        {"operation: begin start", bool(operations.beginStart)},
        {"operation: start", bool(operations.start)},
        {"operation: signIn", bool(operations.signIn)},
        {"operation: startDemo", bool(operations.startDemo)},
        {"operation: selectConversation", bool(operations.selectConversation)},
        {"operation: refresh", bool(operations.refresh)},
        {"operation: flushDraft", bool(operations.flushDraft)},
        {"operation: openThread", bool(operations.openThread)},
        {"operation: toggleFavorite", bool(operations.toggleFavorite)},
        {"operation: selectAdjacentConversation", bool(operations.selectAdjacentConversation)},
        {"operation: openSearch", bool(operations.openSearch)},
        {"operation: chooseAttachment", bool(operations.chooseAttachment)},
        {"operation: send", bool(operations.send)},
        {"operation: commitEdit", bool(operations.commitEdit)},
        {"operation: confirmDelete", bool(operations.confirmDelete)},
        {"view: sidebar", bool(views.sidebar)},
        {"view: timeline", bool(views.timeline)},
        {"view: threadPane", bool(views.threadPane)},
        {"view: commandPalette", bool(views.commandPalette)},
        {"view: settings", bool(views.settings)},
    });
}

TEST_F(ProductionComposition, EveryWindowShowsTheApplicationsIconAndSoDoesTheAboutBox) {
    // A window icon can be set and still have no image to draw, so a pixmap is asked for at
    // several sizes.
    for (int size : {16, 32, 64})
        EXPECT_FALSE(application.mainWindow().windowIcon().pixmap(size).isNull()) << size;
    // Goes through the menu action, as a user would, so the test also covers the link between the
    // menu and the box. The box is then found as a child of the main window.
    application.menus().action(QStringLiteral("About Velquor"))->trigger();
    auto *about = application.mainWindow().findChild<AboutBox *>();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->windowIcon().isNull());
    const QList<QLabel *> labels = about->findChildren<QLabel *>();
    // Text labels have a null pixmap of width 0 and drop out by themselves, so the check needs no
    // name for the label that carries the icon. One that is wide enough will do.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        return label->pixmap().width() >= AboutBox::kIconSize;
    }));
    EXPECT_GE(about->width(), AboutBox::kWidth);
    about->close();
}

} // namespace
} // namespace orvane
