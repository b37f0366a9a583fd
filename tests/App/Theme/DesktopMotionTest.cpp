/*
 * Checks that reduced motion follows the desktop's animation switch turned round: false for the
 * switch means motion is reduced. Until the portal answers, or when it has no such setting,
 * animations run.
 */
#include "App/Theme/DesktopMotion.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeSettingsPortal.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

TEST(DesktopMotionTest, TheDesktopsAnimationSwitchDecides) {
    FakeSettingsPortal portal;
    portal.setSetting(kInterface, kAnimations, false);
    auto setting = std::make_unique<DesktopPortalSetting>(QDBusConnection::sessionBus(), portal.service(), kInterface,
                                                          kAnimations);
    // The spy needs the setting itself, so it is attached before the setting is moved into
    // DesktopMotion.
    QSignalSpy values(setting.get(), &DesktopPortalSetting::valueChanged);
    DesktopMotion motion(std::move(setting));
    EXPECT_FALSE(motion.reducesMotion()) << "animations run until the portal answers";
    ASSERT_TRUE(waitUntil([&] { return values.size() == 1; }));
    EXPECT_TRUE(motion.reducesMotion());

    // Another key of the same namespace must not count, so the second value awaited below is the
    // one announced next.
    portal.announce(kInterface, QStringLiteral("color-scheme"), false);
    portal.announce(kInterface, kAnimations, true);
    ASSERT_TRUE(waitUntil([&] { return values.size() == 2; }));
    EXPECT_FALSE(motion.reducesMotion());
}

TEST(DesktopMotionTest, WithoutTheSettingAnimationsRun) {
    FakeSettingsPortal portal;
    auto setting = std::make_unique<DesktopPortalSetting>(QDBusConnection::sessionBus(), portal.service(), kInterface,
                                                          kAnimations);
    DesktopPortalSetting *watched = setting.get();
    DesktopMotion motion(std::move(setting));
    ASSERT_TRUE(waitUntil([&] { return portal.reads() == 1; }));
    // The read has been counted, but its reply may still be queued; this lets it arrive before the
    // checks.
    runPendingEvents();
    EXPECT_FALSE(watched->value().isValid());
    EXPECT_FALSE(motion.reducesMotion());
}

} // namespace
} // namespace orvane
