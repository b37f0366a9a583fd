#pragma once

#include "App/AppModel/ModelTestSupport.h"

#include "App/AppModel/Notifications/ChatNotifications.h"
#include "App/Operations/ModelOperations.h"
#include "App/Shell/ChatLifecycleDelegate.h"
#include "App/Shell/ContentView.h"
#include "App/Shell/DesktopTrayHost.h"
#include "App/Shell/MainWindow.h"
#include "App/Shell/OrvaneApplication.h"
#include "App/Shell/ShellViews.h"
#include "App/Shell/WelcomeView.h"
#include "Platform/RecordingNotificationCenter.h"
#include "Updater/Updater.h"
#include "support/AsyncTestHelpers.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace orvane::shelltest {

using namespace modeltest;

// The application over a test model: views and operations the test chooses, a recorded launcher
// count, geometry lines and terminations, and a tray that exists only when the test says so.
class ShellTest : public ModelTest {
protected:
    // A view that only shows its name, so a test can see where it was placed.
    static ShellViews::Factory named(const QString &name) {
        return [name](AppModel &, QWidget *parent) -> QWidget * {
            auto *label = new QLabel(name, parent);
            label->setObjectName(name);
            return label;
        };
    }

    ShellViews views;
    ModelOperations operations;
    // The model's own operations in place of `operations`.
    bool useModelOperations = false;
    bool trayAvailable = false;
    // Leaves the notifications to the application, as the running app does.
    bool applicationMakesNotifications = false;
    // Tells the tray item of the desktop's tray host coming or going; none unless the test says.
    DesktopTrayHost *trayHost = nullptr;
    QList<qint64> badgeCounts;
    QStringList geometryLines;
    int terminations = 0;
    Updater updater;
    RecordingNotificationCenter center;
    ChatNotifications notifications{*defaults, center, clock};
    std::unique_ptr<OrvaneApplication> application;

    OrvaneApplication &makeApplication() {
        ShellEnvironment environment;
        environment.model = ModelTest::environment();
        if (!applicationMakesNotifications)
            environment.model.notifications = &notifications;
        environment.views = views;
        environment.operations = [this](AppModel &model) {
            return useModelOperations ? ModelOperations::standard(model) : operations;
        };
        environment.trayAvailable = [this] { return trayAvailable; };
        environment.trayHost = trayHost;
        environment.updateDockBadge = [this](qint64 count) { badgeCounts.append(count); };
        environment.logGeometry = [this](QString line) { geometryLines.append(line); };
        environment.terminate = [this] { ++terminations; };
        environment.updater = &updater;
        application = std::make_unique<OrvaneApplication>(std::move(environment));
        return *application;
    }
    AppModel &model() { return application->model(); }

    void signIn() { model().setAccount(account()); }

    // The real views and operations on the demo, started from the welcome view, with a
    // conversation selected and its messages in the timeline.
    void openDemoConversation() {
        useModelOperations = true;
        views = ShellViews::standard();
        makeApplication();
        application->showMainWindow();
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
        QTest::mouseClick(application->content().welcomeView()->demoButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return model().account().has_value() && !model().conversations().isEmpty(); }));
        if (!model().selectedID())
            runTask(model().selectConversation(model().conversations().first().id));
        ASSERT_TRUE(waitUntil([&] { return !model().timeline().rows().isEmpty(); }));
        runPendingEvents();
    }
};

} // namespace orvane::shelltest
