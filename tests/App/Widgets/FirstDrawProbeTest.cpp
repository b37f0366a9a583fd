/*
 * Checks that an interaction's measurement ends with the first paint that shows its result. A
 * measurement is started by name, probe.update() captures its ticket under a revision, and the
 * host's next paint ends it. The local statistics are switched on to count ended measurements, and
 * the host notes that count while it paints. Comparing the count during and after a paint shows on
 * which side of the drawing the measurement ended.
 */
#include "App/Widgets/FirstDrawProbe.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"

#include "support/AsyncTestHelpers.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

qsizetype durations(const QString &name) {
    // A name without an entry yields an empty default, so the count is 0 before the first
    // measurement ends.
    return LocalInteractionStats::shared().entries().value(name).samples.size();
}

// Draws the result of an interaction, and notes whether its measurement had ended when it did.
class Host final : public QWidget {
public:
    explicit Host(QString name) : m_name(std::move(name)) { resize(120, 80); }
    int paints = 0;
    // -1 means not painted yet, which differs from a paint that found no ended measurement.
    qsizetype durationsWhilePainting = -1;

protected:
    void paintEvent(QPaintEvent *) override {
        ++paints;
        durationsWhilePainting = durations(m_name);
        QPainter(this).fillRect(rect(), Qt::white);
    }

private:
    QString m_name;
};

// Timing on through the local statistics, which also record each finished duration.
class FirstDrawProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The statistics are shared by the whole process, so earlier samples are dropped before
        // recording begins. The host is then shown and its first paints are let through, so the
        // tests count only paints they cause.
        LocalInteractionStats::shared().reset();
        LocalInteractionStats::shared().setEnabled(true);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        runPendingEvents();
    }
    void TearDown() override {
        // Switches recording off again and empties it, so nothing leaks into other tests of the
        // process.
        LocalInteractionStats::shared().setEnabled(false);
        LocalInteractionStats::shared().reset();
    }

    // The host comes before the probe, which is attached to it and must be destroyed first.
    Host host{"palette_filter"};
    FirstDrawProbe probe{host};
};

TEST_F(FirstDrawProbeTest, AMeasurementEndsRightAfterTheHostHasPaintedTheChange) {
    ASSERT_TRUE(InteractionMetrics::start("palette_filter"));
    const int paints = host.paints;
    // A name with no open measurement gets no ticket and is left out without an error.
    probe.update(1, {"palette_filter", "never_started"});
    EXPECT_EQ(probe.tickets().keys(), QList<QString>{"palette_filter"});
    EXPECT_EQ(durations("palette_filter"), 0) << "a capture ends nothing";

    ASSERT_TRUE(waitUntil([&] { return host.paints > paints; })) << "the capture asks the host to repaint";
    // 0 during the paint and 1 right after it place the end between the host's own drawing and the
    // return to the event loop.
    EXPECT_EQ(host.durationsWhilePainting, 0) << "still open while the host painted";
    EXPECT_EQ(durations("palette_filter"), 1) << "ended in the same paint";

    host.repaint();
    EXPECT_EQ(durations("palette_filter"), 1) << "a second draw ends nothing more";
}

TEST_F(FirstDrawProbeTest, ANewRevisionWithNothingToEndLeavesTheHostUnpainted) {
    const int paints = host.paints;
    // Neither update finds a ticket to capture, the first for lack of a measurement and the second
    // for lack of names, so no repaint is asked for.
    probe.update(1, {"never_started"});
    probe.update(2, {});
    runPendingEvents();
    EXPECT_EQ(host.paints, paints);
}

TEST_F(FirstDrawProbeTest, EndsInThePaintItselfWithoutTheEventLoop) {
    ASSERT_TRUE(InteractionMetrics::start("palette_filter"));
    probe.update(1, {"palette_filter"});
    // repaint() paints before it returns, and no events are processed before the checks. An end
    // that was posted for later would leave the count at 0.
    host.repaint();
    EXPECT_EQ(host.durationsWhilePainting, 0);
    EXPECT_EQ(durations("palette_filter"), 1);
}

TEST_F(FirstDrawProbeTest, AHiddenHostEndsNothingUntilItIsShownAndDrawn) {
    host.hide();
    ASSERT_TRUE(InteractionMetrics::start("palette_filter"));
    probe.update(1, {"palette_filter"});
    // Qt ignores repaint() on a hidden widget, so the ticket stays captured until the host is
    // shown.
    host.repaint();
    runPendingEvents();
    EXPECT_EQ(durations("palette_filter"), 0);

    host.show();
    ASSERT_TRUE(waitUntil([&] { return durations("palette_filter") == 1; }));
}

TEST_F(FirstDrawProbeTest, OnlyTheTicketsOfTheLatestRevisionEnd) {
    const quint64 first = *InteractionMetrics::start("palette_filter");
    probe.update(7, {"palette_filter"});
    // Starting the same name again replaces the open measurement, so the ticket captured for
    // revision 7 is out of date and the paint ends nothing.
    const quint64 second = *InteractionMetrics::start("palette_filter");
    host.repaint();
    EXPECT_EQ(durations("palette_filter"), 0) << "the captured ticket was replaced before the draw";

    probe.update(7, {"palette_filter"});
    EXPECT_EQ(probe.tickets().value("palette_filter"), first) << "names change nothing without a new revision";
    // A new revision captures again and picks up the second ticket, which the next paint can end.
    probe.update(8, {"palette_filter"});
    EXPECT_EQ(probe.tickets().value("palette_filter"), second);
    host.repaint();
    EXPECT_EQ(durations("palette_filter"), 1);
}

TEST_F(FirstDrawProbeTest, TheFirstUpdateAlwaysCapturesAndNoNamesForgetTheTickets) {
    // The starting value differs from revision 0, so an update with 0 counts as new and captures.
    EXPECT_EQ(probe.revision(), -1);
    ASSERT_TRUE(InteractionMetrics::start("palette_filter"));
    probe.update(0, {});
    EXPECT_TRUE(probe.tickets().isEmpty());
    probe.update(0, {"palette_filter"});
    EXPECT_TRUE(probe.tickets().isEmpty()) << "the same revision does not capture";
    probe.update(1, {"palette_filter"});
    EXPECT_EQ(probe.tickets().size(), 1);
    // An empty list drops the tickets even under the same revision, while adding names needs a new
    // one. The paint that follows ends nothing, although the measurement was started.
    probe.update(1, {});
    EXPECT_TRUE(probe.tickets().isEmpty());
    host.repaint();
    EXPECT_EQ(durations("palette_filter"), 0);
}

} // namespace
} // namespace orvane
