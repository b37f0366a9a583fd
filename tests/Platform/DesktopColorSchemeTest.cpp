/*
 * Checks how a color scheme reader turns the settings portal's number into dark, light or no
 * preference, against fake portals on the session bus. The bus tests build portals, give them
 * values, point a DesktopColorScheme at a portal's service name and start it. Answers arrive
 * asynchronously, so these tests wait on the event loop before they check the preference. The last
 * test calls the conversion directly and needs no bus.
 */
#include "Platform/DesktopColorScheme.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeSettingsPortal.h"

#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Preference = DesktopColorScheme::Preference;

// Lets the bus carry calls, replies and signals until `condition` holds.
void waitFor(const std::function<bool()> &condition) {
    // A false result is a fatal failure, but ASSERT_TRUE returns only from this helper, so the
    // caller's next checks still run.
    ASSERT_TRUE(detail::spinEventLoopUntil(condition));
}

// Answers reach a client in the order the bus received them, so once a later read has been
// answered, every read started before it has been too.
void awaitEarlierAnswers() {
    // The value 1 reads as dark, which differs from the none a reader holds before its answer, so
    // the wait below can't end early.
    FakeSettingsPortal portal;
    portal.setColorScheme(QVariant(1u));
    DesktopColorScheme later(QDBusConnection::sessionBus(), portal.service());
    later.start();
    waitFor([&] { return later.preference() == Preference::dark; });
}

TEST(DesktopColorSchemeTest, ReadsThePortalsValueAtStart) {
    for (auto version : {FakeSettingsPortal::Version::current, FakeSettingsPortal::Version::withoutReadOne}) {
        for (const auto &[value, expected] : {std::pair{1u, Preference::dark}, std::pair{2u, Preference::light}}) {
            FakeSettingsPortal portal(version);
            portal.setColorScheme(QVariant(value));
            DesktopColorScheme scheme(QDBusConnection::sessionBus(), portal.service());
            QSignalSpy changes(&scheme, &DesktopColorScheme::preferenceChanged);
            scheme.start();
            // The second start must not send another read: the portal counts one below.
            scheme.start();
            waitFor([&] { return changes.size() == 1; });
            EXPECT_EQ(scheme.preference(), expected);
            EXPECT_EQ(portal.reads(), 1);
        }
    }
}

TEST(DesktopColorSchemeTest, NoPreferenceWithoutAStatedScheme) {
    FakeSettingsPortal noPreference;
    noPreference.setColorScheme(QVariant(0u));
    FakeSettingsPortal unknownSetting;
    unknownSetting.setColorScheme(std::nullopt);
    FakeSettingsPortal older(FakeSettingsPortal::Version::withoutReadOne);
    older.setColorScheme(QVariant(0u));
    // The readers are QObjects, which can't be moved when the vector grows, so it holds pointers.
    std::vector<std::unique_ptr<DesktopColorScheme>> schemes;
    for (const QString &service : {noPreference.service(), unknownSetting.service(), older.service(),
                                   QStringLiteral("org.example.NoSuchPortal")}) {
        schemes.push_back(std::make_unique<DesktopColorScheme>(QDBusConnection::sessionBus(), service));
        schemes.back()->start();
    }
    // This read must have reached its portal before the later read is started, or the order of
    // answers would say nothing about it.
    waitFor([&] { return older.reads() == 1; });
    awaitEarlierAnswers();
    EXPECT_EQ(noPreference.reads() + unknownSetting.reads(), 2);
    for (const auto &scheme : schemes)
        EXPECT_EQ(scheme->preference(), Preference::none);
}

TEST(DesktopColorSchemeTest, FollowsTheChangeSignalOfItsOwnSettingOnly) {
    FakeSettingsPortal portal;
    // Starting from light makes the announced 1 a change, which the second signal below reports.
    portal.setColorScheme(QVariant(2u));
    DesktopColorScheme scheme(QDBusConnection::sessionBus(), portal.service());
    QSignalSpy changes(&scheme, &DesktopColorScheme::preferenceChanged);
    scheme.start();
    waitFor([&] { return changes.size() == 1; });
    EXPECT_EQ(scheme.preference(), Preference::light);

    portal.announce("org.freedesktop.appearance", "accent-color", QVariant(1u));
    portal.announce("org.gnome.desktop.interface", "color-scheme", QVariant(1u));
    portal.announce("org.freedesktop.appearance", "color-scheme", QVariant(1u));
    waitFor([&] { return changes.size() == 2; });
    EXPECT_EQ(scheme.preference(), Preference::dark);
    EXPECT_EQ(changes.at(1).at(0).value<Preference>(), Preference::dark);

    portal.announce("org.freedesktop.appearance", "color-scheme", QVariant(0u));
    waitFor([&] { return changes.size() == 3; });
    EXPECT_EQ(scheme.preference(), Preference::none);
}

TEST(DesktopColorSchemeTest, ReadsOnlyNumbersAndUnwrapsNestedVariants) {
    // A signed 2 counts like an unsigned one, and two layers of QDBusVariant are peeled off down
    // to the 1. The double 1.0 gives none although it equals 1, as do the text, the unknown number
    // 3 and an invalid QVariant.
    const std::pair<QVariant, Preference> cases[] = {
        {QVariant(1u), Preference::dark},
        {QVariant(2), Preference::light},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u))))), Preference::dark},
        {QVariant(3u), Preference::none},
        {QVariant(QStringLiteral("dark")), Preference::none},
        {QVariant(1.0), Preference::none},
        {QVariant(), Preference::none}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(DesktopColorScheme::preferenceFor(value), expected) << value.typeName();
}

} // namespace
} // namespace orvane
