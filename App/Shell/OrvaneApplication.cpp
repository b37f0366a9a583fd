/*
 * Builds the application object and joins its parts: defaults from the process and desktop fill
 * the gaps in the given environment, the model is made from the result, and the window, tray,
 * menus, sheets and preview host are built around that model. User actions come back as callbacks
 * into showMainWindow, quit, showAlert and showAbout, while model signals drive the appearance.
 * When the content appears, configureServices attaches the notification, updater and draft-saving
 * callbacks. Work that outlasts a call holds a QPointer to the application and checks it again
 * after waiting.
 */
#include "App/Shell/OrvaneApplication.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Notifications/ChatNotifications.h"
#include "App/Attachments/AttachmentActions.h"
#include "App/Attachments/AttachmentPreviewHost.h"
#include "App/Shell/AboutBox.h"
#include "App/Shell/AppearancePalette.h"
#include "App/Shell/ChatLifecycleDelegate.h"
#include "App/Shell/ContentView.h"
#include "App/Shell/DesktopTrayHost.h"
#include "App/Shell/MainWindow.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ModelSheets.h"
#include "App/Shell/SettingsScene.h"
#include "App/Shell/TrayItem.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Appearance.h"
#include "Updater/Updater.h"
#include "App/Widgets/NativeWindowConfiguration.h"
#include "App/Widgets/OwnerActivation.h"
#include "Chat/ChatService.h"
#include "Platform/BuildInfo.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Platform/LauncherEntry.h"
#include "Platform/TerminationSignals.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace orvane {

// The tray and launcher callbacks keep references, so `trayHost` and `launcher` must outlive the
// returned environment and every copy of it.
ShellEnvironment ShellEnvironment::system(UrlOpener &urlOpener, LauncherEntry &launcher,
                                          DesktopTrayHost &trayHost) {
    ShellEnvironment environment;
    environment.model = AppModelEnvironment::system(urlOpener);
    environment.trayAvailable = [&trayHost] { return trayHost.isAvailable(); };
    environment.trayHost = &trayHost;
    environment.updateDockBadge = [&launcher](qint64 count) { launcher.setCount(count); };
    environment.logGeometry = &NativeWindowConfiguration::logGeometry;
    // This only asks the event loop to return, so code after the loop, destructors included, still
    // runs.
    environment.terminate = [] { QCoreApplication::exit(0); };
    environment.updater = &Updater::shared();
    return environment;
}

// Member order matters here: modelEnvironment() runs inside the initialiser of m_model and reads
// the pickers, decoder, photo cache and notifications, so these must stay declared before it. The
// notification centre is made only when the environment brings no notifications, and
// ChatNotifications only when that centre was made.
OrvaneApplication::OrvaneApplication(ShellEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_avatarPhotos(std::make_unique<AppAvatarPhotoCache>(m_environment.model.http, *m_environment.model.clock,
                                                           m_environment.model.googleEndpoints)),
      m_notificationCenter(m_environment.model.notifications ? nullptr
                                                              : std::make_unique<FreedesktopNotificationCenter>()),
      m_notifications(m_notificationCenter
                          ? std::make_unique<ChatNotifications>(*m_environment.model.defaults, *m_notificationCenter,
                                                                *m_environment.model.clock)
                          : nullptr),
      m_model(std::make_unique<AppModel>(modelEnvironment())),
      m_operations(m_environment.operations(*m_model)) {
    // The cache start-up shows is opened and read while the window below is built.
    if (m_operations.beginStart)
        m_operations.beginStart();
    // Before any view: avatars find their photos through it.
    AvatarPhotoSource::install(m_avatarPhotos.get());
    // From here on the environment's notifications pointer is set in both cases, brought or made
    // here; the connection below, configureServices() and notifications() use it without a null
    // check.
    if (m_notifications)
        m_environment.model.notifications = m_notifications.get();
    // The desktop's permission may have changed while the application was in the background.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_environment.model.notifications,
            [notifications = m_environment.model.notifications](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    notifications->refreshAuthorization();
            });
    // Once for every window: the main window, its dialogs and sheets, the About box.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velquor/velquor.svg")));
    m_model->isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    m_lifecycle = new ChatLifecycleDelegate(
        *m_environment.model.clock, m_environment.terminate,
        [this](QString message, QString informative, QString button) { showAlert(message, informative, button); },
        this);
    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::terminationRequested, this, &OrvaneApplication::quit);
    // The callbacks look up m_window when they run, which lets the tray be built before the
    // window. None of them may show the window until it has been made below.
    m_tray = new TrayItem(*m_model, {[this] { showMainWindow(); }, [this] { jumpFromMenuBar(); }, [this] { quit(); }},
                          m_environment.trayAvailable, this);
    if (m_environment.trayHost)
        connect(m_environment.trayHost, &DesktopTrayHost::changed, m_tray, &TrayItem::follow);
    // The window asks the tray whether it is shown, so m_tray has to be assigned first.
    m_window = std::make_unique<MainWindow>([this] { return m_tray->isShown(); }, [this] { quit(); });
    // The model received its pickers before any window existed; they learn their window only now.
    m_filePicker.setWindow(m_window.get());
    m_saveLocationPicker.setWindow(m_window.get());
    // Before the views, whose ways into it follow whether it exists.
    if (m_environment.views.settings)
        m_settingsScene = std::make_unique<SettingsScene>(*m_model, m_environment.views.settings, *m_window);
    m_content = new ContentView(*m_model, m_environment.views, m_operations, m_environment.updateDockBadge,
                                m_environment.logGeometry);
    // Stays empty without an updater, just as showSettings does without a settings scene; the
    // menus are handed the empty function.
    std::function<void()> checkForUpdates;
    if (Updater *updater = m_environment.updater) {
        // The updater may be the shared one and outlive this object, so its callbacks hold a
        // guarded pointer and do nothing once the application is gone.
        QPointer application(this);
        updater->onMessage = [application](QString message) {
            if (application)
                application->showAlert(message, {}, QStringLiteral("OK"));
        };
        // Goes through quit(), so an update waits for the same quit hold as any other exit.
        updater->requestQuit = [application] {
            if (application)
                application->quit();
        };
        checkForUpdates = [updater] { updater->check(true); };
    }
    std::function<void()> showSettings;
    if (m_settingsScene)
        showSettings = [this] { m_settingsScene->show(); };
    m_menus = new MenuCommands(*m_model, m_operations, m_environment.views,
                               {[this] { quit(); }, std::move(showSettings), [this] { showAbout(); }, checkForUpdates},
                               *m_window->menuBar());
    // After the menus, so that the window makes room for the menu bar.
    m_window->setContent(m_content);
    m_sheets = new ModelSheets(*m_model, m_environment.views, m_operations, *m_window);
    const AttachmentActions downloads = AttachmentActions::downloading(m_operations.download);
    // A new UUID makes each focus request differ from the one before.
    m_previewHost = new AttachmentPreviewHost(
        *m_model->attachments, downloads.save, downloads.open,
        [model = m_model.get()] { model->setFocusComposer(QUuid::createUuid()); }, *m_window);
    connect(m_content, &ContentView::appeared, this, &OrvaneApplication::configureServices);
    connect(m_model.get(), &AppModel::appearanceChanged, this, &OrvaneApplication::applyAppearance);
    // The signal tells only of later changes, so the appearance the model starts with is applied
    // by hand.
    applyAppearance();
}

// The palette belongs to the whole process and would outlast this object. The body runs before the
// members are destroyed, so the saved palette can still be read.
OrvaneApplication::~OrvaneApplication() {
    QApplication::setPalette(m_desktopPalette);
}

// Works on a copy and fills only the empty slots, so a service the environment brings wins over
// the shell's own. The copy points at members of this object, which must therefore outlive the
// model.
AppModelEnvironment OrvaneApplication::modelEnvironment() {
    AppModelEnvironment environment = m_environment.model;
    if (!environment.filePicker)
        environment.filePicker = &m_filePicker;
    if (!environment.saveLocationPicker)
        environment.saveLocationPicker = &m_saveLocationPicker;
    if (!environment.pasteboard)
        environment.pasteboard = &m_pasteboard;
    if (!environment.avatarPhotos)
        environment.avatarPhotos = m_avatarPhotos.get();
    if (!environment.previewImageDecoder)
        environment.previewImageDecoder = &m_thumbnailDecoder;
    // m_notifications is null only if the environment brought its own, and then this branch is not
    // taken.
    if (!environment.notifications)
        environment.notifications = m_notifications.get();
    if (!environment.themeManager)
        environment.themeManager = &AppThemeManager::shared();
    // Set unconditionally, unlike the slots above: the views decide it even if the environment had
    // a value.
    environment.windows = m_environment.views.windows();
    return environment;
}

// Each run assigns the callbacks anew, replacing the earlier ones instead of adding to them.
void OrvaneApplication::configureServices() {
    QPointer application(this);
    m_environment.model.notifications->onOpen = [application](QString spaceID, QString messageID,
                                                              QString activationToken) {
        if (application)
            application->openConversation(spaceID, messageID, activationToken);
    };
    if (Updater *updater = m_environment.updater) {
        // Once the application is gone this answers false, so an update never takes its absence
        // for idleness.
        updater->isIdle = [application] { return application && application->updateIsIdle(); };
        updater->schedule();
    }
    m_lifecycle->flushDraft = [application] { return flushDraftBeforeQuit(application); };
}

bool OrvaneApplication::updateIsIdle() const {
    return Updater::sendsAreIdle(!m_model->inFlightSends().isEmpty(), m_model->pendingOperations());
}

// Static with a guarded pointer, because the application may be destroyed while the save is
// awaited. If the save throws, the reset is not reached and the previews stay.
QCoro::Task<void> OrvaneApplication::flushDraftBeforeQuit(QPointer<OrvaneApplication> application) {
    if (!application)
        co_return;
    // The copy keeps the function alive in the coroutine even if the application, and its
    // operations, go away during the wait.
    if (const auto flushDraft = application->m_operations.flushDraft)
        co_await flushDraft();
    if (application)
        application->m_model->attachments->reset();
}

void OrvaneApplication::openConversation(const QString &spaceID, const QString &messageID,
                                         const QString &activationToken) {
    // A click that outlived its account or conversation is dropped before the window is shown.
    if (!m_model->account() || !AppModel::conversation(spaceID, m_model->conversations()))
        return;
    showMainWindow(activationToken);
    routeNotification(QPointer(this), spaceID, messageID);
}

QCoro::Task<void> OrvaneApplication::routeNotification(QPointer<OrvaneApplication> application, QString spaceID,
                                                       QString messageID) {
    // No null check is needed yet: a QCoro task starts running at once, so this is still inside
    // openConversation().
    const auto selectConversation = application->m_operations.selectConversation;
    if (!selectConversation)
        co_return;
    co_await selectConversation(spaceID);
    // Each step goes on only while this click's selection still stands: a conversation picked
    // meanwhile keeps its own thread and compose target.
    if (!application || application->m_model->selectedID() != spaceID)
        co_return;
    // The ID alone would miss a round trip: going from conversation A to B and back to A during
    // the fetch leaves the same ID, so the version is compared too.
    const qint64 selection = application->m_model->selectionVersion;
    // Holding a share keeps the service alive through the fetch even if the model lets go of it.
    const std::shared_ptr<ChatService> service = application->m_model->service;
    if (!service)
        co_return;
    std::optional<ChatMessage> message;
    try {
        message = co_await service->message(messageID, CancelToken::none());
    } catch (...) {
        // A failed fetch costs only the thread; the conversation is already selected and stays so.
        co_return;
    }
    if (!application || application->m_model->selectedID() != spaceID ||
        application->m_model->selectionVersion != selection)
        co_return;
    const auto openThread = application->m_operations.openThread;
    // An ordinary message needs no thread opened, and one reported for another space must not open
    // its thread here.
    if (!message->isThreadReply || message->spaceID != spaceID || !openThread)
        co_return;
    co_await openThread(*message);
}

void OrvaneApplication::showMainWindow(const QString &activationToken) {
    // Under Wayland only a window that presents the token of the user's click may take the
    // focus; the platform plugin reads it while activating.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The variable is process-wide: left set, it would be inherited by child processes and still
    // be there at a later activation without a click.
    if (!activationToken.isEmpty())
        qunsetenv("XDG_ACTIVATION_TOKEN");
    // Some desktops refuse to hand focus over; the window then asks for attention instead.
    if (!m_window->isActiveWindow())
        QApplication::alert(m_window.get());
}

void OrvaneApplication::jumpFromMenuBar() {
    showMainWindow();
    m_model->setPalette(true);
}

void OrvaneApplication::quit() {
    m_lifecycle->beginTermination();
}

void OrvaneApplication::showAlert(const QString &message, const QString &informative, const QString &button) {
    // The alert is modal to the main window, which may be hidden while the application lives in
    // the tray.
    if (!m_window->isVisible())
        m_window->show();
    // On the heap because open() returns at once; the alert deletes itself when finished.
    auto *alert = new QMessageBox(m_window.get());
    alert->setText(message);
    alert->setInformativeText(informative);
    alert->addButton(button, QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    activateOwnerWhenFinished(*alert);
    alert->open();
}

void OrvaneApplication::showAbout() {
    auto *about = new AboutBox(m_window.get());
    activateOwnerWhenFinished(*about);
    about->open();
}

void OrvaneApplication::applyAppearance() {
    const QString &appearance = m_model->appearance();
    // Only the exact strings "dark" and "light" force an appearance; any other value follows the
    // desktop.
    const std::optional<Appearance> forced = appearance == QStringLiteral("dark")    ? std::optional(Appearance::dark)
                                             : appearance == QStringLiteral("light") ? std::optional(Appearance::light)
                                                                                     : std::nullopt;
    // The theme's colours follow the override; the standard controls follow the palette, set for
    // the whole application so that menus, pop-ups and dialogs, windows of their own, follow too.
    setAppearanceOverride(*m_window, forced);
    // Derived from the saved desktop palette and not the current one, so going from dark to light
    // carries nothing over from dark.
    QApplication::setPalette(forced ? appearancePalette(appearance, m_desktopPalette) : m_desktopPalette);
}

} // namespace orvane
