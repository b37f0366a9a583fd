#pragma once

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Attachments/AvatarPhotoCache.h"
#include "App/AppModel/ThemeManager.h"
#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"
#include "Platform/HttpClient.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Reachability.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserDefaults.h"
#include "Platform/VirtualClock.h"
#include "Store/EncryptedRepository.h"
#include "support/RecordingUrlOpener.h"
#include "support/TemporaryFolder.h"
#include "support/TestNetwork.h"

#include <QSignalSpy>
#include <QtMessageHandler>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane::modeltest {

// A network monitor that reports only what the test tells it.
class FakeReachability final : public Reachability {
public:
    void start() override { markStarted(); }
    void report(Status status) { reportLater(status); }
};

// Wakes and quitting only when the test says so.
class FakeSystemEvents final : public SystemEvents {
public:
    FakeSystemEvents() : SystemEvents(QDBusConnection(QStringLiteral("no bus in model tests"))) {}
    void start() override { markStarted(); }
};

class RecordingThemeManager final : public ThemeManager {
public:
    void setLightTheme(const QString &themeID) override { record(QStringLiteral("light:") + themeID); }
    void setDarkTheme(const QString &themeID) override { record(QStringLiteral("dark:") + themeID); }
    QStringList calls;
    std::function<void()> onCall;

private:
    void record(const QString &call) {
        calls.append(call);
        if (onCall)
            onCall();
    }
};

class RecordingAvatarPhotoCache final : public AvatarPhotoCache {
public:
    void setAccount(const std::optional<QString> &accountID) override { accounts.append(accountID); }
    QList<std::optional<QString>> accounts;
};

inline ChatAccount account(const QString &id = QStringLiteral("users/1"), const QString &name = QStringLiteral("Ann")) {
    return {id, QStringLiteral("ann@example.com"), name, std::nullopt};
}

inline Conversation conversation(const QString &id, const QString &title = QStringLiteral("Design")) {
    Conversation conversation;
    conversation.id = id;
    conversation.title = title;
    conversation.lastActivity = Timestamp{700'000'000};
    return conversation;
}

inline ChatMessage message(const QString &id, const QString &spaceID = QStringLiteral("spaces/A"),
                           const QString &text = QStringLiteral("hello")) {
    ChatMessage message;
    message.id = id;
    message.spaceID = spaceID;
    message.senderID = QStringLiteral("users/2");
    message.senderName = QStringLiteral("Bo");
    message.text = text;
    message.createdAt = Timestamp{700'000'000};
    return message;
}

// The fakes a model reaches instead of the desktop.
struct ModelFakes {
    UserDefaults &defaults;
    std::shared_ptr<InMemoryKeychain> keychain;
    VirtualClock &clock;
    HttpClient &http;
    RecordingUrlOpener &urlOpener;
    RecordingThemeManager &themes;
    RecordingAvatarPhotoCache &avatars;
    // Set to the monitors the model makes.
    FakeReachability *&reachability;
    FakeSystemEvents *&systemEvents;
};

// A model's environment over `folder`, reaching only `fakes`.
inline AppModelEnvironment fakeModelEnvironment(const QString &folder, const ModelFakes &fakes) {
    AppModelEnvironment environment;
    environment.defaults = &fakes.defaults;
    environment.keychain = fakes.keychain;
    environment.clock = &fakes.clock;
    environment.bootClock = &fakes.clock;
    environment.http = &fakes.http;
    environment.urlOpener = &fakes.urlOpener;
    environment.bundleIdentifier = QStringLiteral("com.tamsel.orvane");
    environment.installedDataDirectory = folder + QStringLiteral("/installed");
    environment.currentDirectory = folder + QStringLiteral("/work");
    environment.temporaryDirectory = folder + QStringLiteral("/tmp");
    environment.cacheDirectory = folder + QStringLiteral("/accounts");
    environment.makeReachability = [&reachability = fakes.reachability] {
        auto monitor = std::make_unique<FakeReachability>();
        reachability = monitor.get();
        return monitor;
    };
    environment.makeSystemEvents = [&systemEvents = fakes.systemEvents] {
        auto events = std::make_unique<FakeSystemEvents>();
        systemEvents = events.get();
        return events;
    };
    environment.themeManager = &fakes.themes;
    environment.avatarPhotos = &fakes.avatars;
    // As a shell with every window would.
    environment.windows = kEveryAppWindow;
    return environment;
}

// A model over a private settings file, an in-memory keychain that records every call, a
// virtual clock, a network that reaches only the test's servers and a network monitor that is
// never real. The clock's wall time starts now, so
// files the test touches and the model's "now" agree.
class ModelTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder.filePath("settings.json"));
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    VirtualClock clock{Timestamp::systemNow()};
    RecordingUrlOpener urlOpener;
    // Nothing reaches the internet: a test routes the hosts it serves.
    TestNetwork network;
    HttpClient http{&network};
    RecordingThemeManager themes;
    RecordingAvatarPhotoCache avatars;
    FakeReachability *reachability = nullptr;
    FakeSystemEvents *systemEvents = nullptr;

    AppModelEnvironment environment() {
        return fakeModelEnvironment(folder.path(), {*defaults, keychain, clock, http, urlOpener, themes, avatars,
                                                    reachability, systemEvents});
    }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(environment()); }
    std::unique_ptr<AppModel> makeModel(const AppModelEnvironment &environment) {
        return std::make_unique<AppModel>(environment);
    }

    // A real encrypted cache in the test's folder, keyed without the keychain.
    std::shared_ptr<EncryptedRepository> openRepository(const QString &accountID = QStringLiteral("users/1")) {
        EncryptedRepository::Environment repositoryEnvironment;
        repositoryEnvironment.keychain = keychain;
        repositoryEnvironment.clock = &clock;
        return std::make_shared<EncryptedRepository>(accountID, folder.filePath("cache"), QByteArray(32, 'k'),
                                                     repositoryEnvironment);
    }

    // Reads the settings file afresh, as the next launch would.
    std::unique_ptr<UserDefaults> storedSettings() {
        return std::make_unique<UserDefaults>(folder.filePath("settings.json"));
    }
};

// The messages logged while it lives.
class LogCapture {
public:
    LogCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            s_lines.append(QString::fromLatin1(context.category) + QStringLiteral(": ") + text);
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    [[nodiscard]] const QStringList &lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Counts the emissions of one change signal.
template <typename Signal>
std::unique_ptr<QSignalSpy> spy(AppModel &model, Signal signal) {
    return std::make_unique<QSignalSpy>(&model, signal);
}

} // namespace orvane::modeltest
