/*
 * Checks how Qt's network states map to two statuses, and when a monitor reports them. The mapping
 * is a static function tested with a table; the reporting is observed with a signal spy while the
 * event loop is run by hand. Nothing is reported before start(), and a repeated start() adds no
 * second report.
 */
#include "Platform/Reachability.h"
#include "support/AsyncTestHelpers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

TEST(Reachability, OnlyAReachableInternetOrSiteNetworkOrAnUnknownStateIsOnline) {
    using R = QNetworkInformation::Reachability;
    // An unknown state counts as online, while a network limited to the local link does not.
    const QList<std::pair<R, Reachability::Status>> cases{{R::Online, Reachability::Status::satisfied},
                                                          {R::Site, Reachability::Status::satisfied},
                                                          {R::Unknown, Reachability::Status::satisfied},
                                                          {R::Local, Reachability::Status::unsatisfied},
                                                          {R::Disconnected, Reachability::Status::unsatisfied}};
    for (const auto &[reachability, status] : cases)
        EXPECT_EQ(Reachability::statusFor(reachability), status) << int(reachability);
}

TEST(Reachability, ReportsTheCurrentStateOnceWhenStartedAndNotBefore) {
    Reachability monitor;
    // Attached before start(), so a signal sent too early, from inside that call, would be caught
    // as well.
    QSignalSpy updates(&monitor, &Reachability::pathUpdated);
    runPendingEvents();
    EXPECT_EQ(updates.count(), 0);

    monitor.start();
    EXPECT_EQ(updates.count(), 0) << "reported from the event loop, not inside start()";
    ASSERT_TRUE(waitUntil([&] { return updates.count() == 1; }));
    // A second start must be harmless: after the queued events have run, the count is still 1.
    monitor.start();
    runPendingEvents();
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(monitor.isStarted());
    // instance() is null when no network backend is loaded; the expected status is then satisfied,
    // as for an unknown state. The check therefore holds on machines with and without a backend.
    const auto *information = QNetworkInformation::instance();
    const auto expected = information ? Reachability::statusFor(information->reachability())
                                      : Reachability::Status::satisfied;
    EXPECT_EQ(updates.at(0).at(0).value<Reachability::Status>(), expected);
}
