/*
 * Fills the model's environment with the process-wide services and leaves the optional folders
 * empty and the desktop shell's pointers null, for the shell to set on the returned value.
 */
#include "App/AppModel/AppModelEnvironment.h"

#include "Chat/KeychainItem.h"
#include "Platform/BootClock.h"
#include "Platform/BuildInfo.h"
#include "Platform/BundleIdentity.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/Reachability.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserDefaults.h"

#include <QDir>

namespace orvane {

// Only the address of urlOpener is kept, so it must outlive every copy of the result.
AppModelEnvironment AppModelEnvironment::system(UrlOpener &urlOpener) {
    AppModelEnvironment environment;
    environment.launch = LaunchEnvironment::current();
    environment.defaults = &UserDefaults::standard();
    environment.keychain = KeychainItem::defaultBackend();
    environment.clock = &Clock::system();
    environment.bootClock = &BootClock::system();
    environment.http = &HttpClient::shared();
    environment.urlOpener = &urlOpener;
    environment.bundleIdentifier = bundle::identifier();
    environment.installedDataDirectory = QString::fromUtf8(buildinfo::kInstalledDataDirectory);
    // Read at the time of this call, so it is the starting directory only if nothing has changed
    // it earlier.
    environment.currentDirectory = QDir::currentPath();
    // Nothing is built here; each call of a factory makes a new object that its caller owns.
    environment.makeReachability = [] { return std::make_unique<Reachability>(); };
    environment.makeSystemEvents = [] { return std::make_unique<SystemEvents>(); };
    return environment;
}

} // namespace orvane
