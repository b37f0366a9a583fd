/*
 * Builds an AppModel that benchmarks can drive without a desktop session or a real keychain. One
 * function fills in the environment, and the other constructs the model from it, sets the account
 * and then attaches an encrypted repository under the same folder. The environment holds plain
 * pointers to the caller's settings and URL opener, so both have to outlive whatever uses it.
 */
#pragma once

#include "App/AppModel/AppModel.h"
#include "App/AppModel/AppModelEnvironment.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Reachability.h"
#include "Platform/SystemEvents.h"
#include "Platform/UrlOpener.h"
#include "Platform/UserDefaults.h"
#include "Store/EncryptedRepository.h"

#include <QDBusConnection>

#include <memory>

namespace orvane::bench {

// Reports success and opens nothing, so a benchmark never launches a browser.
class NoUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &) override { return true; }
};

// A model environment in `folder`: its own settings file, an in-memory keychain, the system clock
// and a network monitor and system watcher that are never started.
inline AppModelEnvironment modelEnvironment(const QString &folder, UserDefaults &defaults, UrlOpener &urlOpener,
                                            std::shared_ptr<KeychainBackend> keychain = std::make_shared<InMemoryKeychain>()) {
    AppModelEnvironment environment;
    environment.defaults = &defaults;
    // The default argument is evaluated at each call, so every environment gets its own empty
    // keychain unless the caller passes one to share.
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
        // Attaches to a connection name without opening a bus. While nothing has registered that
        // name, the connection stays disconnected.
        return std::make_unique<SystemEvents>(QDBusConnection(QStringLiteral("no bus in benchmarks")));
    };
    environment.windows = kEveryAppWindow;
    return environment;
}

// A model in `folder` signed in to the benchmark account, with the account's encrypted cache open.
inline std::unique_ptr<AppModel> signedInModel(const QString &folder, UserDefaults &defaults, UrlOpener &urlOpener) {
    auto model = std::make_unique<AppModel>(modelEnvironment(folder, defaults, urlOpener));
    const ChatAccount account{QStringLiteral("users/qa-bench"), QStringLiteral("qa@example.com"), QStringLiteral("QA"),
                              std::nullopt};
    model->setAccount(account);
    EncryptedRepository::Environment environment;
    // A second keychain, separate from the one in the model's environment, so entries written to
    // one are not seen in the other.
    environment.keychain = std::make_shared<InMemoryKeychain>();
    environment.clock = &Clock::system();
    // Assigned after setAccount, so this is the repository the model is left with. The key is a
    // fixed 32 bytes, the same at each call.
    model->repository = std::make_shared<EncryptedRepository>(account.id, folder + QStringLiteral("/cache"),
                                                              QByteArray(32, 'q'), environment);
    return model;
}

} // namespace orvane::bench
