#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "support/AsyncTestHelpers.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvane;

namespace {

// A desktop that answers the permission request when the test opens its gate.
class FakeCenter final : public NotificationCenter {
public:
    QCoro::Task<bool> requestAuthorization() override {
        ++requests;
        co_await gate.wait();
        if (fails)
            throw std::runtime_error("no notification service");
        co_return allows;
    }
    void removeAllNotifications() override { ++removals; }

    Gate gate;
    bool allows = true;
    bool fails = false;
    int requests = 0;
    int removals = 0;
};

class ChatNotificationsTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    FakeCenter center;
};

} // namespace

TEST_F(ChatNotificationsTest, StartsFromTheStoredSwitch) {
    EXPECT_FALSE(ChatNotifications(defaults, center).enabled());
    defaults.setBool("notificationsEnabled", true);
    EXPECT_TRUE(ChatNotifications(defaults, center).enabled());
    EXPECT_EQ(center.requests + center.removals, 0);
}

TEST_F(ChatNotificationsTest, TurningOnKeepsTheDesktopsAnswer) {
    ChatNotifications notifications(defaults, center);
    center.gate.open();
    EXPECT_TRUE(runTask(notifications.setEnabled(true)));
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), true);

    center.allows = false;
    EXPECT_FALSE(runTask(notifications.setEnabled(true)));
    EXPECT_FALSE(notifications.enabled());
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), false);

    center.fails = true;
    EXPECT_FALSE(runTask(notifications.setEnabled(true)));
    EXPECT_EQ(notifications.failure(), "The desktop could not enable notifications. Try again from Settings.");
}

TEST_F(ChatNotificationsTest, ASwitchOrResetWhileAskingWinsOverTheAnswer) {
    ChatNotifications notifications(defaults, center);
    QCoro::Task<bool> asking = notifications.setEnabled(true);
    notifications.reset();
    center.gate.open();
    EXPECT_FALSE(runTask(std::move(asking)));
    EXPECT_FALSE(notifications.enabled());
    EXPECT_FALSE(defaults.value("notificationsEnabled")) << "the stale answer is not stored";
}

TEST_F(ChatNotificationsTest, AResetStartsANewSessionAndWithdrawsEverything) {
    ChatNotifications notifications(defaults, center);
    const QString session = notifications.session();
    const qint64 generation = notifications.generation();

    notifications.reset();

    EXPECT_NE(notifications.session(), session);
    EXPECT_EQ(notifications.session(), notifications.session().toUpper());
    EXPECT_EQ(notifications.generation(), generation + 1);
    EXPECT_EQ(center.removals, 1);
    EXPECT_TRUE(notifications.delivered().isEmpty());

    EXPECT_FALSE(runTask(notifications.setEnabled(false)));
    EXPECT_EQ(center.removals, 2);
    EXPECT_EQ(center.requests, 0);
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), false);
}
