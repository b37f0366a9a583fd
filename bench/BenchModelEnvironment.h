#pragma once

#include "App/AppModel/AppModelEnvironment.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Reachability.h"
#include "Platform/SystemEvents.h"
#include "Platform/UrlOpener.h"
#include "Platform/UserDefaults.h"

#include <QDBusConnection>

#include <memory>

namespace orvane::bench {

class NoUrlOpener final : public UrlOpener {
public:
    void open(const QUrl &) override {}
};

// A model environment in `folder`: its own settings file, an in-memory keychain, the system clock
// and a network monitor and system watcher that are never started.
inline AppModelEnvironment modelEnvironment(const QString &folder, UserDefaults &defaults, UrlOpener &urlOpener,
                                            std::shared_ptr<KeychainBackend> keychain = std::make_shared<InMemoryKeychain>()) {
    AppModelEnvironment environment;
    environment.defaults = &defaults;
    environment.keychain = std::move(keychain);
    environment.clock = &Clock::system();
    environment.http = &HttpClient::shared();
    environment.urlOpener = &urlOpener;
    environment.bundleIdentifier = QStringLiteral("com.tamsel.orvane");
    environment.installedDataDirectory = folder + QStringLiteral("/installed");
    environment.currentDirectory = folder;
    environment.temporaryDirectory = folder + QStringLiteral("/tmp");
    environment.cacheDirectory = folder + QStringLiteral("/accounts");
    environment.makeReachability = [] { return std::make_unique<Reachability>(); };
    environment.makeSystemEvents = [] {
        return std::make_unique<SystemEvents>(QDBusConnection(QStringLiteral("no bus in benchmarks")));
    };
    environment.windows = kEveryAppWindow;
    return environment;
}

} // namespace orvane::bench
