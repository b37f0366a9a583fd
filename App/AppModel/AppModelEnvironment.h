#pragma once

#include "Platform/KeychainBackend.h"
#include "Platform/LaunchEnvironment.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AvatarPhotoCache;
class ChatNotifications;
class Clock;
class FilePicker;
class HttpClient;
class Reachability;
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
    // The process's shared HTTP client, for sign-in.
    HttpClient *http = nullptr;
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
    // Makes the network monitor, which the model creates without starting it.
    std::function<std::unique_ptr<Reachability>()> makeReachability;
    // The views' theme manager and photo cache, and the message notifications over the
    // desktop's notification service; absent until the desktop shell makes them.
    ThemeManager *themeManager = nullptr;
    AvatarPhotoCache *avatarPhotos = nullptr;
    ChatNotifications *notifications = nullptr;
    // Asks for a file to attach; absent until the desktop shell makes it.
    FilePicker *filePicker = nullptr;

    // The running application's, with the desktop's way of opening web pages.
    [[nodiscard]] static AppModelEnvironment system(UrlOpener &urlOpener);
};

} // namespace orvane
