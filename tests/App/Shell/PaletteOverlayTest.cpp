/*
 * Checks what the window paints while the palette closes over a conversation, and how the
 * palette's card is laid out. The paint tests put a recording widget under the overlay and note
 * the model's state at each paint, so an empty record means that painting is being held. Choosing
 * another conversation closes the palette in the model at once, but the window waits for the new
 * selection or for a bound on the test clock, whichever comes first. Gates decide when a selection
 * ends, and the clock moves only when a test advances it. The layout test uses a real window and
 * compares the geometry of list, footer and card.
 */
#include "App/AppModel/ModelTestSupport.h"

#include "App/Palette/CommandPalette.h"
#include "App/Palette/PaletteSearchField.h"
#include "App/Shell/PaletteOverlay.h"
#include "App/Widgets/RowListView.h"
#include "support/AsyncTestHelpers.h"

#include <QGridLayout>
#include <QLabel>
#include <QTest>

namespace orvane {
namespace {

using namespace modeltest;

// What the window showed at each of its paints: the selected conversation and whether the
// palette was over it.
struct Shown {
    // Empty while nothing is selected, which makes it differ from every conversation ID in a
    // comparison.
    std::optional<QString> selected;
    bool palette = false;
    friend bool operator==(const Shown &, const Shown &) = default;
};

class PaintRecorder final : public QWidget {
public:
    // Repaints on a new selection, as the conversation's views do.
    PaintRecorder(const AppModel &model, QWidget *parent) : QWidget(parent), m_model(model) {
        connect(&model, &AppModel::selectedIDChanged, this, qOverload<>(&QWidget::update));
    }
    QList<Shown> paints;

protected:
    // Takes the state from the model at the moment of painting and draws nothing, so the list is a
    // history of what a user could have seen.
    void paintEvent(QPaintEvent *) override { paints.append({m_model.selectedID(), m_model.palette()}); }

private:
    const AppModel &m_model;
};

// A window with the palette over a conversation view, on a model showing "spaces/A"; a chosen
// conversation is selected when the test opens the gate (`later` for every selection after the
// first), as a cache read would end.
class PaletteOverlayPaint : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        model->setConversations({conversation("spaces/A", "Design review"), conversation("spaces/B", "Product")});
        model->setSelectedID(QStringLiteral("spaces/A"));
        operations.selectConversation = [this](QString id) -> QCoro::Task<void> {
            // The counter picks the gate at the call: the first selection waits at `gate`, and
            // those after it at `later`. A test can thus finish the first switch and leave the
            // second one hanging.
            co_await (selections++ == 0 ? gate : later).wait();
            model->setSelectedID(id);
        };
        window = std::make_unique<QWidget>();
        recorder = new PaintRecorder(*model, window.get());
        palette = new CommandPalette(*model, operations, clock);
        overlay = new PaletteOverlay(*model, palette, clock, window.get());
        auto *layers = new QGridLayout(window.get());
        // Both widgets share one grid cell and so the same area. The overlay was created after the
        // recorder, which puts it on top.
        layers->addWidget(recorder, 0, 0);
        layers->addWidget(overlay, 0, 0);
        window->resize(800, 600);
        window->show();
        // Opening the palette causes paints of its own. They are run and dropped here, so the
        // record starts empty for the test.
        model->setPalette(true);
        runPendingEvents();
        recorder->paints.clear();
    }
    // A selection still waiting on the gate would never end.
    void TearDown() override {
        gate.open();
        later.open();
        runPendingEvents();
    }
    // Sends the key straight to the search field, which handles the arrow, Return and Escape keys
    // too, so the window need not be active.
    void key(Qt::Key key) { QTest::keyClick(palette->field(), key); }

    std::unique_ptr<AppModel> model;
    ModelOperations operations;
    Gate gate;
    Gate later;
    int selections = 0;
    // Declared after the model, the operations and the gates, so it is destroyed before them. Its
    // child widgets hold references to the model, which must still exist when they go.
    std::unique_ptr<QWidget> window;
    PaintRecorder *recorder = nullptr;
    CommandPalette *palette = nullptr;
    PaletteOverlay *overlay = nullptr;
};

TEST_F(PaletteOverlayPaint, ReturnOnAnotherConversationShowsItInThePaintThatTakesThePaletteAway) {
    // The palette opens with another row to go down to: this moves the choice from "spaces/A",
    // which is shown, to "spaces/B".
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    runPendingEvents();
    // The model already counts the palette as closed although the selection still waits at the
    // gate. What is held back is the painting, not the state.
    EXPECT_FALSE(model->palette());
    EXPECT_TRUE(recorder->paints.isEmpty()) << "the conversation being left is not painted again";

    gate.open();
    runPendingEvents();
    ASSERT_FALSE(recorder->paints.isEmpty());
    // Looks at each paint and not just the last, because one frame with the old conversation or
    // with the palette still up would be the flicker that the hold prevents.
    for (const Shown &shown : std::as_const(recorder->paints))
        EXPECT_EQ(shown, (Shown{QStringLiteral("spaces/B"), false}));
}

TEST_F(PaletteOverlayPaint, EscapeTheShownConversationOrAnActionCloseAtOnce) {
    struct Case {
        const char *name;
        std::function<void()> close;
    };
    const QList<Case> cases{
        {"Escape", [&] { key(Qt::Key_Escape); }},
        {"the shown conversation", [&] {
             // Matches "Design review", the conversation already shown, so there is no new
             // selection to wait for.
             palette->queryChanged(QStringLiteral("Design"));
             key(Qt::Key_Return);
         }},
        {"an action", [&] {
             palette->queryChanged(QStringLiteral(">"));
             key(Qt::Key_Return);
         }},
    };
    for (const Case &c : cases) {
        // Brings the cases back to one starting point, with the search closed, the palette open
        // and the paints of the opening dropped.
        model->setSearchVisible(false);
        model->setPalette(true);
        runPendingEvents();
        recorder->paints.clear();
        c.close();
        // Read before any events run: the model's palette flag has to fall within the key press
        // itself.
        EXPECT_FALSE(model->palette()) << c.name;
        runPendingEvents();
        ASSERT_FALSE(recorder->paints.isEmpty()) << c.name;
        EXPECT_EQ(recorder->paints.constLast(), (Shown{QStringLiteral("spaces/A"), false})) << c.name;
    }
}

TEST_F(PaletteOverlayPaint, ASlowSelectionLetsTheWindowPaintAfterTheBound) {
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // Two halves add up to the bound exactly. After the first nothing may be painted; after the
    // second the window paints "spaces/A" without the palette, since the selection has not
    // arrived.
    clock.advance(PaletteOverlay::kSwitchPaintBound / 2);
    runPendingEvents();
    EXPECT_TRUE(recorder->paints.isEmpty());

    clock.advance(PaletteOverlay::kSwitchPaintBound / 2);
    runPendingEvents();
    ASSERT_FALSE(recorder->paints.isEmpty()) << "the window paints what it has";
    EXPECT_EQ(recorder->paints.constLast(), (Shown{QStringLiteral("spaces/A"), false}));

    recorder->paints.clear();
    // The bound ends the hold but does not cancel the selection, so opening the gate still brings
    // "spaces/B".
    gate.open();
    runPendingEvents();
    ASSERT_FALSE(recorder->paints.isEmpty()) << "the late selection is painted as it comes";
    EXPECT_EQ(recorder->paints.constLast(), (Shown{QStringLiteral("spaces/B"), false}));
}

TEST_F(PaletteOverlayPaint, TheBoundOfAQuickSwitchLeavesTheNextSwitchHeld) {
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    gate.open();
    runPendingEvents();
    ASSERT_EQ(model->selectedID(), QStringLiteral("spaces/B"));

    // Another switch, slow, while the first one's bound still runs: that bound running out lets
    // nothing paint; the second's own does.
    clock.advance(PaletteOverlay::kSwitchPaintBound / 2);
    model->setPalette(true);
    runPendingEvents();
    recorder->paints.clear();
    // "spaces/B" is shown by now, so choosing "Design review" is a real switch to "spaces/A". It
    // is the second selection and waits at `later`, which stays closed until TearDown.
    palette->queryChanged(QStringLiteral("Design"));
    key(Qt::Key_Return);
    // Counted in bounds, the first switch began at 0 and the second at 0.5. This moves the clock
    // to 1.25, past the first one's end at 1 but short of the second one's at 1.5. The next step
    // reaches 1.75 and releases the paint.
    clock.advance(PaletteOverlay::kSwitchPaintBound * 0.75);
    runPendingEvents();
    EXPECT_TRUE(recorder->paints.isEmpty());

    clock.advance(PaletteOverlay::kSwitchPaintBound / 2);
    runPendingEvents();
    ASSERT_FALSE(recorder->paints.isEmpty());
    EXPECT_EQ(recorder->paints.constLast(), (Shown{QStringLiteral("spaces/B"), false}));
}

// Each opening sizes the list to the rows it shows, and the card to the list: a list left at the
// height of a short search painted its rows over the footer.
class PaletteOverlayHeight : public ModelTest {};

TEST_F(PaletteOverlayHeight, EachOpeningFitsTheListToItsRowsAboveTheFooter) {
    const std::unique_ptr<AppModel> owned = makeModel();
    AppModel &model = *owned;
    QList<Conversation> many;
    // With "Product" added below there are 31 rows, more than the list's maximum height can show,
    // so a full opening is expected to reach that limit.
    for (int index = 0; index < 30; ++index)
        many.append(conversation(QStringLiteral("spaces/%1").arg(index), QStringLiteral("Team %1").arg(index)));
    many.append(conversation(QStringLiteral("spaces/P"), QStringLiteral("Product")));
    model.setConversations(many);
    ModelOperations operations;
    operations.selectConversation = [&model](QString id) -> QCoro::Task<void> {
        model.setSelectedID(id);
        co_return;
    };
    QWidget window;
    auto *palette = new CommandPalette(model, operations, clock);
    auto *overlay = new PaletteOverlay(model, palette, clock, &window);
    (new QGridLayout(&window))->addWidget(overlay, 0, 0);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel *footer = nullptr;
    // The footer has no accessor used here, so it is found by the arrow its text begins with.
    for (QLabel *label : palette->findChildren<QLabel *>()) {
        if (label->text().startsWith(QStringLiteral("↑")))
            footer = label;
    }
    ASSERT_TRUE(footer);

    // The list above the footer, the card whole in the window.
    const auto expectLaidOut = [&] {
        runPendingEvents();
        ASSERT_TRUE(palette->isVisible());
        const RowListView &list = *palette->list();
        // Compares the list's last pixel row with the footer's top edge, both in the palette's
        // coordinates. The height minus 1 is the last row inside the list; equal values would
        // already mean an overlap.
        EXPECT_LT(list.mapTo(palette, QPoint(0, list.height() - 1)).y(), footer->mapTo(palette, QPoint()).y());
        EXPECT_TRUE(palette->rect().contains(footer->geometry()));
        EXPECT_TRUE(overlay->rect().contains(palette->geometry()));
    };
    const auto expectFitted = [&](const char *when) {
        SCOPED_TRACE(when);
        expectLaidOut();
        const RowListView &list = *palette->list();
        // A short result gets exactly the height of its rows, and a long one stops at the maximum
        // and scrolls.
        EXPECT_EQ(list.height(), std::min<qint64>(list.contentHeight(), CommandPalette::kMaximumListHeight));
    };
    model.setPalette(true);
    expectFitted("first opening");
    QTest::keyClicks(palette->field(), QStringLiteral("product"));
    expectFitted("after the search");
    ASSERT_EQ(palette->matchCount(), 1);
    // Leaves the palette while the list is one row high, the state that the next opening must not
    // inherit.
    QTest::keyClick(palette->field(), Qt::Key_Return);
    runPendingEvents();
    ASSERT_EQ(model.selectedID(), QStringLiteral("spaces/P"));
    model.setPalette(true);
    expectFitted("opening again");
    EXPECT_EQ(palette->list()->height(), CommandPalette::kMaximumListHeight);

    // A window too short for the whole list: it shows fewer rows, never over the footer.
    QTest::keyClick(palette->field(), Qt::Key_Escape);
    // The palette still has the height of its full card, so this window is 60 pixels too short for
    // that card below its top inset. The list has to give up the difference.
    window.resize(900, palette->height() + PaletteOverlay::kCardTopInset - 60);
    model.setPalette(true);
    SCOPED_TRACE("a short window");
    expectLaidOut();
    EXPECT_LT(palette->list()->height(), CommandPalette::kMaximumListHeight);
}

} // namespace
} // namespace orvane
