#pragma once

#include "App/AppModel/AppModelEnvironment.h"
#include "App/Operations/ModelOperations.h"
#include "App/Shell/DesktopFilePicker.h"
#include "App/Shell/DesktopPasteboard.h"
#include "App/Shell/DesktopSaveLocationPicker.h"
#include "App/Shell/ShellViews.h"
#include "App/Widgets/AppAvatarPhotoCache.h"
#include "App/Widgets/ThumbnailDecoder.h"

#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include <functional>
#include <memory>

namespace orvane {

class AppModel;
class AttachmentPreviewHost;
class ChatLifecycleDelegate;
class ChatNotifications;
class FreedesktopNotificationCenter;
class TerminationSignals;
class ContentView;
class DesktopTrayHost;
class LauncherEntry;
class MainWindow;
class MenuCommands;
class ModelSheets;
class SettingsScene;
class TrayItem;
class Updater;

// What the application takes from the process and the desktop; a test gives it its own.
struct ShellEnvironment {
    AppModelEnvironment model;
    ShellViews views = ShellViews::standard();
    std::function<ModelOperations(AppModel &)> operations = &ModelOperations::standard;
    // Whether the desktop shows tray items.
    std::function<bool()> trayAvailable;
    // Tells when that may have changed; absent: never.
    DesktopTrayHost *trayHost = nullptr;
    // Shows the unread count on the launcher.
    std::function<void(qint64)> updateDockBadge;
    // Takes the window's geometry lines.
    std::function<void(QString)> logGeometry;
    // Ends the process once a quit is allowed.
    std::function<void()> terminate;
    Updater *updater = nullptr;

    // The running application's: the model's system environment, the desktop's tray, the count
    // on `launcher`, the geometry log, the end of the process and the shared updater.
    [[nodiscard]] static ShellEnvironment system(UrlOpener &urlOpener, LauncherEntry &launcher,
                                                 DesktopTrayHost &trayHost);
};

// The application: its one model, the quit hold, the main window with its menus and sheets, and
// the tray item. It wires the process-wide services each time the window's content appears and
// routes a clicked notification to its conversation. Main thread only.
class OrvaneApplication final : public QObject {
    Q_OBJECT

public:
    explicit OrvaneApplication(ShellEnvironment environment, QObject *parent = nullptr);
    ~OrvaneApplication() override;

    [[nodiscard]] AppModel &model() const { return *m_model; }
    [[nodiscard]] ChatLifecycleDelegate &lifecycle() const { return *m_lifecycle; }
    [[nodiscard]] MainWindow &mainWindow() const { return *m_window; }
    [[nodiscard]] ContentView &content() const { return *m_content; }
    [[nodiscard]] MenuCommands &menus() const { return *m_menus; }
    [[nodiscard]] ModelSheets &sheets() const { return *m_sheets; }
    // Absent when the views have no settings view.
    [[nodiscard]] SettingsScene *settingsScene() const { return m_settingsScene.get(); }
    [[nodiscard]] TrayItem &tray() const { return *m_tray; }
    [[nodiscard]] AttachmentPreviewHost &previewHost() const { return *m_previewHost; }
    [[nodiscard]] AppAvatarPhotoCache &avatarPhotos() const { return *m_avatarPhotos; }
    [[nodiscard]] const ModelOperations &operations() const { return m_operations; }
    // The message notifications the model posts through.
    [[nodiscard]] ChatNotifications &notifications() const { return *m_environment.model.notifications; }

    // Hands the notification service, the updater and the quit hold what they need of the model;
    // harmless to repeat.
    void configureServices();
    // A click on a notification: selects its conversation and opens the thread of a reply.
    // `activationToken` is the desktop's leave to take the focus, when it sent one.
    void openConversation(const QString &spaceID, const QString &messageID, const QString &activationToken = {});
    // No send would be cut off by an update.
    [[nodiscard]] bool updateIsIdle() const;
    // Saves the draft, then drops the attachment previews and their downloads; throws what the
    // save throws.
    static QCoro::Task<void> flushDraftBeforeQuit(QPointer<OrvaneApplication> application);

    void showMainWindow(const QString &activationToken = {});
    void jumpFromMenuBar();
    // Every quit comes here; the quit hold decides when, or whether, the process ends.
    void quit();

private:
    static QCoro::Task<void> routeNotification(QPointer<OrvaneApplication> application, QString spaceID,
                                               QString messageID);
    void showAlert(const QString &message, const QString &informative, const QString &button);
    void showAbout();
    void applyAppearance();
    // The model's environment with the desktop services the shell provides.
    [[nodiscard]] AppModelEnvironment modelEnvironment();

    // The model's file dialogs and clipboard unless the environment brings them; made before
    // the model.
    DesktopFilePicker m_filePicker;
    DesktopSaveLocationPicker m_saveLocationPicker;
    DesktopPasteboard m_pasteboard;
    ThumbnailDecoder m_thumbnailDecoder;
    ShellEnvironment m_environment;
    // The process's member photos, made from the environment before the model that is told of
    // account changes.
    const std::unique_ptr<AppAvatarPhotoCache> m_avatarPhotos;
    // The desktop's notifications unless the environment brings its own; made before the model.
    std::unique_ptr<FreedesktopNotificationCenter> m_notificationCenter;
    std::unique_ptr<ChatNotifications> m_notifications;
    // The desktop's own, before any appearance of ours replaced it.
    const QPalette m_desktopPalette = QGuiApplication::palette();
    const std::unique_ptr<AppModel> m_model;
    // Filled from the model once it exists.
    ModelOperations m_operations;
    ChatLifecycleDelegate *m_lifecycle;
    // SIGINT and SIGTERM start the same held quit as the Quit command.
    TerminationSignals *m_terminationSignals;
    TrayItem *m_tray;
    std::unique_ptr<MainWindow> m_window;
    // Goes before the model it shows.
    std::unique_ptr<SettingsScene> m_settingsScene;
    ContentView *m_content;
    MenuCommands *m_menus;
    ModelSheets *m_sheets;
    AttachmentPreviewHost *m_previewHost;
};

} // namespace orvane
