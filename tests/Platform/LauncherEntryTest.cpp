/*
 * Checks the D-Bus updates that a launcher entry sends for its count. ListeningDock gathers them
 * on the receiving side, and the test compares them by position with the counts that were set.
 */
#include "Platform/LauncherEntry.h"
#include "ListeningDock.h"
#include "support/AsyncTestHelpers.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(LauncherEntry, UpdateCarriesTheCountAndWhetherToShowIt) {
    ListeningDock dock;
    LauncherEntry entry(QStringLiteral("application://velquor.desktop"));
    const QList<qint64> counts{0, 1, 120, -3};
    for (const qint64 count : counts)
        ASSERT_TRUE(entry.setCount(count));
    // The updates arrive asynchronously, so the test waits for the full number before it indexes
    // into the list.
    ASSERT_TRUE(waitUntil([&] { return dock.updates.size() == counts.size(); }));

    // Zero and negative counts hide the badge, and -3 is sent as 0.
    const QList<std::pair<qint64, bool>> expected{{0, false}, {1, true}, {120, true}, {0, false}};
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const QDBusMessage &update = dock.updates.at(i);
        EXPECT_EQ(update.signature(), QStringLiteral("sa{sv}"));
        EXPECT_EQ(update.arguments().at(0).toString(), QStringLiteral("application://velquor.desktop"));
        const QVariantMap properties = qdbus_cast<QVariantMap>(update.arguments().at(1));
        // The type matters as well as the value: a plain int would travel as a 32-bit D-Bus
        // integer.
        EXPECT_EQ(properties.value(QStringLiteral("count")).metaType(), QMetaType::fromType<qlonglong>()) << i;
        EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), expected.at(i).first) << i;
        EXPECT_EQ(properties.value(QStringLiteral("count-visible")).toBool(), expected.at(i).second) << i;
    }
}

} // namespace
} // namespace orvane
