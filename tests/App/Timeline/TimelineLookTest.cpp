/*
 * Draws a real timeline table in light and in dark, saves a screenshot of each, and judges the
 * colours by counting pixels. rowsOfEveryKind() supplies five messages, which reach the table as a
 * snapshot through the coordinator's apply(). Layout and events then run for some rounds before
 * the picture is taken, and the coordinator is dismantled while its table still exists.
 */
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Appearance.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"

#include "App/Timeline/TimelineTestSupport.h"
#include "support/PixelProbes.h"
#include "support/Screenshot.h"

#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

// One row of each kind: a day header over someone else's message, the user's own edited message
// with replies, a deleted message that keeps its thread, a long one and an unsent one.
QList<ChatMessage> rowsOfEveryKind() {
    ChatMessage other = message(QStringLiteral("m1"), QStringLiteral("spaces/A"),
                                QStringLiteral("Morning! The *draft* is in `docs/plan.md`, see https://example.com/plan"));
    other.senderName = QStringLiteral("Bo Kim");
    other.createdAt = at(5, 9, 12);

    ChatMessage own = ownMessage(QStringLiteral("m2"), QStringLiteral("Thanks, **looks good**. One question below."));
    own.createdAt = at(5, 9, 30);
    // Later than createdAt, which is what makes this message an edited one.
    own.updatedAt = at(5, 9, 31);
    own.replyCount = 2;

    ChatMessage deleted = message(QStringLiteral("m3"));
    deleted.createdAt = at(6, 8, 0);
    deleted.isDeleted = true;
    // A reply count on a deleted message, so the row has a thread to keep.
    deleted.replyCount = 1;

    // The double space and the line break are deliberate and must survive into the row. The
    // repeated part adds 8 times 27, or 216, characters to force wrapping.
    ChatMessage long_ = message(QStringLiteral("m4"), QStringLiteral("spaces/A"),
                                QStringLiteral("A long message that wraps over several lines, keeping  two spaces, "
                                               "a line break here\nand then more text so that the row grows tall: ")
                                    + QStringLiteral("lorem ipsum dolor sit amet ").repeated(8));
    long_.senderName = QStringLiteral("Cy Okafor");
    long_.createdAt = at(6, 8, 5);

    ChatMessage unsent = ownMessage(QStringLiteral("m5"), QStringLiteral("Sending the slides"));
    unsent.createdAt = at(6, 8, 6);
    unsent.delivery = ChatMessage::Delivery::sending;
    // One default attachment is put in first, so that index 0 exists when the name is set.
    unsent.attachments = {MessageAttachment{}};
    unsent.attachments[0].name = QStringLiteral("slides.pdf");
    return {other, own, deleted, long_, unsent};
}

class TimelineLookTest : public TimelineTest {};

TEST_F(TimelineLookTest, RowsOfEveryKindInLightAndDark) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        auto coordinator = NativeTableTimeline::makeCoordinator(services);
        // The test owns the view. Declared after the coordinator, it is destroyed before it.
        std::unique_ptr<NativeTimelineTableView> table(NativeTableTimeline::makeView(*coordinator));
        setAppearanceOverride(*table, appearance);
        table->resize(560, 620);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        coordinator->apply(TimelineSnapshot(rowsOfEveryKind(), {}), 1, 1.0, *model);
        // Processing events can call for another layout and a layout can post new events, so both
        // run in turn several times before the screenshot.
        for (int i = 0; i < 10; ++i) {
            table->layoutIfNeeded();
            QCoreApplication::processEvents();
        }
        const QString name = appearance == Appearance::dark ? QStringLiteral("timeline-rows-dark")
                                                            : QStringLiteral("timeline-rows-light");
        const QImage image = saveScreenshot(*table, name);
        const QColor canvas = AppThemeManager::shared().tokens().canvas.resolved(appearance);
        // Both sides count image pixels, so the limit grows with the screen's scale: an image of
        // 560 by 620 needs more than 173,600 pixels near the canvas colour.
        EXPECT_GT(pixelsNear(image, canvas), image.width() * image.height() / 2) << name.toStdString();
        EXPECT_GT(pixelsTinted(image, AppThemeManager::shared().tokens().primary.resolved(appearance)), 100)
            << name.toStdString();
        NativeTableTimeline::dismantle(*coordinator);
    }
}

} // namespace
} // namespace orvane
