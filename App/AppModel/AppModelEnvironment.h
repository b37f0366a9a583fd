#pragma once

#include "App/AppModel/AppWindow.h"
#include "Google/GoogleEndpoints.h"
#include "Platform/KeychainBackend.h"
#include "Platform/LaunchEnvironment.h"
#include "Relay/GoogleWorkspaceEventsEndpoint.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AvatarPhotoCache;
class BootClock;
class ChatNotifications;
class Clock;
class FilePicker;
class HttpClient;
class Pasteboard;
class PreviewImageDecoder;
class Reachability;
class SaveLocationPicker;
class SystemEvents;
class ThemeManager;
class UrlOpener;
class UserDefaults;

// Everything the model takes from the process and the desktop, in one place so that a test can
// give it other ones. The objects behind the pointers outlive the model.
struct AppModelEnvironment {
    // The switches and environment variables of the launch.
    LaunchEnvironment launch;
    UserDefaults *defaults = nullptr;
    std::shared_ptr<KeychainBackend> keychain;
    Clock *clock = nullptr;
    // Time that counts suspends, for live sync's pauses; absent: the machine's.
    BootClock *bootClock = nullptr;
    // The process's shared HTTP client, for sign-in and the Google client.
    HttpClient *http = nullptr;
    // The Google API hosts the Google client talks to: Google's own, unless a test points them
    // at its server.
    GoogleEndpoints googleEndpoints;
    // Where live sync reaches the Workspace Events API: Google's own, unless a test points it at
    // its server.
    GoogleWorkspaceEventsEndpoint workspaceEvents;
    // Opens web pages in the default browser; the desktop shell provides it.
    UrlOpener *urlOpener = nullptr;
    // Tells which build runs (normal or isolated QA).
    QString bundleIdentifier;
    // The installed data folder, whose "Config/" holds the shipped configuration files.
    QString installedDataDirectory;
    // The working directory the process was started in.
    QString currentDirectory;
    // A private temporary folder; absent: Paths::temporaryDirectory().
    std::optional<QString> temporaryDirectory;
    // The folder of the accounts' encrypted caches; absent: the application's data folder.
    std::optional<QString> cacheDirectory;
    // Make the network monitor and the watcher of wakes and quitting, which the model creates
    // without starting them.
    std::function<std::unique_ptr<Reachability>()> makeReachability;
    std::function<std::unique_ptr<SystemEvents>()> makeSystemEvents;
    // The views' theme manager and photo cache, and the message notifications over the
    // desktop's notification service; absent until the desktop shell makes them.
    ThemeManager *themeManager = nullptr;
    AvatarPhotoCache *avatarPhotos = nullptr;
    ChatNotifications *notifications = nullptr;
    // Decodes attachment thumbnails off the main thread; absent until the desktop shell makes it.
    const PreviewImageDecoder *previewImageDecoder = nullptr;
    // Asks for a file to attach; absent until the desktop shell makes it.
    FilePicker *filePicker = nullptr;
    // Asks where to save a downloaded attachment; absent until the desktop shell makes it.
    SaveLocationPicker *saveLocationPicker = nullptr;
    // The general clipboard; absent until the desktop shell makes it.
    Pasteboard *pasteboard = nullptr;
    // The windows the desktop shell can show; none until the shell says.
    AppWindows windows;

    // The running application's, with the desktop's way of opening web pages.
    [[nodiscard]] static AppModelEnvironment system(UrlOpener &urlOpener);
};

} // namespace orvane
