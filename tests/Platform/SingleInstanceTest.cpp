/*
 * These tests claim one bus name from several SingleInstance objects and check the role each gets:
 * primary for the first, secondary for a later one while the first lives, and alone without a bus.
 * A secondary claim also makes the primary emit activated(). Each test uses a fresh name, so
 * leftovers from one can't decide another.
 */
#include "Platform/SingleInstance.h"
#include "support/AsyncTestHelpers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Each launch is a connection of its own to the test session's bus, as two processes would be.
QDBusConnection launchConnection(const QString &name) {
    // Qt hands back the existing connection when a connection name is reused, so the UUID keeps
    // two launches from sharing one.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name + QUuid::createUuid().toString());
}

QString uniqueBusName() {
    // Id128 writes bare hex digits; the default form has braces, which a bus name may not contain.
    return QStringLiteral("com.tamsel.orvane.test") + QUuid::createUuid().toString(QUuid::Id128);
}

TEST(SingleInstance, ASecondLaunchActivatesTheFirstInsteadOfRunning) {
    const QString name = uniqueBusName();
    SingleInstance first(name, launchConnection(QStringLiteral("first")));
    ASSERT_EQ(runTask(first.claim()), SingleInstance::Role::primary);
    QSignalSpy activated(&first, &SingleInstance::activated);

    SingleInstance second(name, launchConnection(QStringLiteral("second")));
    EXPECT_EQ(runTask(second.claim()), SingleInstance::Role::secondary);
    // The activation arrives through the event loop, so it may not be there yet when the second
    // claim returns.
    ASSERT_TRUE(waitUntil([&] { return activated.count() == 1; }));
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value());
}

TEST(SingleInstance, TheNameIsFreeAgainOnceTheFirstInstanceEnds) {
    const QString name = uniqueBusName();
    {
        // Leaving the block destroys the first instance, which must give the name up for the next
        // claim to become primary.
        SingleInstance first(name, launchConnection(QStringLiteral("first")));
        ASSERT_EQ(runTask(first.claim()), SingleInstance::Role::primary);
    }
    SingleInstance next(name, launchConnection(QStringLiteral("next")));
    EXPECT_EQ(runTask(next.claim()), SingleInstance::Role::primary);
}

TEST(SingleInstance, WithoutABusTheLaunchRunsAlone) {
    SingleInstance lonely(uniqueBusName(), QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(runTask(lonely.claim()), SingleInstance::Role::alone);
}

TEST(SingleInstance, ObjectPathFollowsTheBusName) {
    EXPECT_EQ(SingleInstance::objectPath(QStringLiteral("com.tamsel.orvane.qa")), QStringLiteral("/com/tamsel/orvane/qa"));
}

} // namespace
} // namespace orvane
