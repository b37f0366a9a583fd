#pragma once

#include "App/AppModel/AppModel.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Reachability.h"
#include "Platform/UrlOpener.h"
#include "Platform/UserDefaults.h"

#include <QTemporaryDir>

#include <memory>

namespace orvane {

// What a model needs to be made outside the application: settings in a temporary folder, an
// in-memory keychain, the system clock and a URL opener that opens nothing.
struct ModelBenchHost {
    class NoUrlOpener final : public UrlOpener {
    public:
        void open(const QUrl &) override {}
    };

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    NoUrlOpener urlOpener;

    [[nodiscard]] std::unique_ptr<AppModel> makeModel() {
        AppModelEnvironment environment;
        environment.defaults = &defaults;
        environment.keychain = std::make_shared<InMemoryKeychain>();
        environment.clock = &Clock::system();
        environment.http = &HttpClient::shared();
        environment.urlOpener = &urlOpener;
        environment.bundleIdentifier = QStringLiteral("com.tamsel.orvane");
        environment.installedDataDirectory = folder.filePath("installed");
        environment.currentDirectory = folder.path();
        environment.temporaryDirectory = folder.filePath("tmp");
        environment.makeReachability = [] { return std::make_unique<Reachability>(); };
        return std::make_unique<AppModel>(environment);
    }
};

} // namespace orvane
