/*
 * Exercises the emoji picker: the catalogue behind it, the search, the keyboard, the marks on the
 * user's own reactions and the redrawing of its cells. The fixture gives each picker two callbacks
 * that merely record, one appending to `chosen` and one raising `closes`, so a picker stays usable
 * after a choice or an Escape. Keys go either through press(), which works on a picker that was
 * never shown, or through QTest for typing in the search field. Tests of real focus or painting
 * show the window and wait for it first.
 */
#include "App/Reactions/ReactionPicker.h"

#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Reactions/EmojiChoice.h"
#include "App/Timeline/TimelineTestSupport.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "support/AsyncTestHelpers.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

// Catalogue rows, counted from 1 as the table of reactions counts them; 0 for a custom emoji.
QList<int> rows(const QList<ReactionEmoji> &entries) {
    const std::span<const ReactionEmoji> catalog = ReactionEmoji::catalog();
    QList<int> found;
    for (const ReactionEmoji &entry : entries) {
        // Entries are compared as a whole, so an emoji outside the catalogue gives 0 while the
        // first catalogue entry gives 1.
        const auto at = std::find(catalog.begin(), catalog.end(), entry);
        found.append(at == catalog.end() ? 0 : int(at - catalog.begin()) + 1);
    }
    return found;
}

// Both ends are included: range(1, 12) is the twelve quick reactions. A first above last gives an
// empty list.
QList<int> range(int first, int last) {
    QList<int> numbers;
    for (int i = first; i <= last; ++i)
        numbers.append(i);
    return numbers;
}

class ReactionPickerTest : public ::testing::Test {
protected:
    // Counting is switched on before a picker exists, since showing one is what gets counted. The
    // members below are already built when this body runs.
    ReactionPickerTest() { stats.setEnabled(true); }

    // The callbacks hold `this`, so a picker must not outlive its fixture; tests keep it in a
    // local variable.
    std::unique_ptr<ReactionPicker> makePicker(const ChatMessage &shown = modeltest::message("spaces/A/messages/1")) {
        return std::make_unique<ReactionPicker>(
            shown, [this](const QString &emoji) { chosen.append(emoji); }, [this] { ++closes; }, stats);
    }

    // Sends the key where the keyboard focus would take it; true when something took it.
    static bool press(ReactionPicker &picker, Qt::Key key) {
        // Later matches override earlier ones: the picker itself, then the focused cell, then the
        // search field if it really has the keyboard focus.
        QWidget *target = &picker;
        for (EmojiChoice *cell : picker.cells()) {
            if (picker.focused() == cell->emoji().symbol)
                target = cell;
        }
        if (picker.searchField()->isVisible() && picker.searchField()->hasFocus())
            target = picker.searchField();
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // Qt passes a key that a widget ignores on to its parent, so a cell or the search field
        // can leave a key to the picker.
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // The order of these members matters: the defaults need the folder's path, and the stats need
    // both the defaults and the clock.
    TemporaryFolder folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    VirtualClock clock{Timestamp::systemNow()};
    LocalInteractionStats stats{defaults, clock};
    QStringList chosen;
    int closes = 0;
};

TEST_F(ReactionPickerTest, TheCatalogueHoldsFortyTwoDistinctSingleCharacters) {
    const std::span<const ReactionEmoji> catalog = ReactionEmoji::catalog();
    // An assertion and not an expectation, because the fixed indexes below would run past the end
    // of a shorter table.
    ASSERT_EQ(catalog.size(), 42u);
    EXPECT_EQ(catalog[0].symbol.toUcs4(), QList<uint>{0x1F44D});
    // The heart is two code points, the second being the variation selector that asks for the
    // emoji form. It still has to count as one character in the loop below.
    EXPECT_EQ(catalog[1].symbol.toUcs4(), (QList<uint>{0x2764, 0xFE0F}));
    EXPECT_EQ(catalog[1].name, "Heart love");
    EXPECT_EQ(catalog[36].symbol.toUcs4(), QList<uint>{0x1FA77});
    EXPECT_EQ(catalog[41].name, "Birthday cake");
    QSet<QString> symbols;
    for (const ReactionEmoji &entry : catalog) {
        symbols.insert(entry.symbol);
        EXPECT_EQ(text::characterCount(entry.symbol), 1) << entry.name.toStdString();
    }
    EXPECT_EQ(symbols.size(), 42);
}

// Covers the static emojis(), which needs no picker. The flag for the expanded state matters just
// for a blank query.
TEST_F(ReactionPickerTest, SearchFindsBySymbolOrNameAndTakesASingleOtherEmoji) {
    struct Case {
        QString query;
        bool expanded;
        QList<int> shown;
    };
    // Blank queries give 12 or 42 rows depending on the flag. "heart" finds rows 35 to 38 although
    // the picker is collapsed, so a search covers the whole catalogue. Case and surrounding spaces
    // are ignored. A single emoji outside the catalogue becomes a custom entry, 0 here; two emoji,
    // a digit or a heart without its variation selector find nothing.
    const Case cases[] = {
        {"", false, range(1, 12)},
        {" \n\t", true, range(1, 42)},
        {"heart", false, {2, 16, 17, 35, 36, 37, 38}},
        {"HAPPY", false, {14, 15}},
        {"yes", false, {1, 6, 8, 16}},
        {" 👍 ", true, {1}},
        {"love", false, {2, 16, 17}},
        {"🦄", false, {0}},
        {"\u263A\uFE0F", false, {0}},
        {"\u2764", true, {}},
        {"👍🎉", false, {}},
        {"z", false, {}},
        {"7", false, {}},
        {"unknown words", false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rows(ReactionPicker::emojis(c.query, c.expanded)), c.shown) << c.query.toStdString();
    EXPECT_EQ(ReactionPicker::emojis("e", false).size(), 36) << "results are never cut to the quick twelve";
    // The custom entry holds the trimmed symbol, so the spaces typed around it never become part
    // of the reaction.
    EXPECT_EQ(ReactionPicker::emojis(" 🦄 ", false), (QList<ReactionEmoji>{{"🦄", "Custom emoji"}}));
}

TEST_F(ReactionPickerTest, ArrowKeysMoveTheFocusWithoutWrapping) {
    struct Case {
        const char *name;
        std::optional<int> from;
        Qt::Key key;
        int to;
    };
    // Positions count from 1 in rows of six. With no focus a move starts from the first cell, so
    // Right gives 2 and Down gives 1 + 6 = 7. Targets outside the grid are held at its ends: Down
    // from 9 would be 15 and stops at 12, and Up from 3 would be -3 and stops at 1.
    const Case cases[] = {
        {"right from none", std::nullopt, Qt::Key_Right, 2},  {"down from none", std::nullopt, Qt::Key_Down, 7},
        {"left from none", std::nullopt, Qt::Key_Left, 1},    {"up from none", std::nullopt, Qt::Key_Up, 1},
        {"down from the ninth", 9, Qt::Key_Down, 12},         {"up from the first row", 3, Qt::Key_Up, 1},
        {"right on the last", 12, Qt::Key_Right, 12},         {"left on the seventh", 7, Qt::Key_Left, 6},
    };
    for (const Case &c : cases) {
        const auto picker = makePicker();
        // With nothing focused yet, moveFocus(n - 1) lands on the nth cell: moveFocus(8) for the
        // ninth.
        if (c.from)
            picker->moveFocus(*c.from - 1);
        EXPECT_TRUE(press(*picker, c.key)) << c.name;
        EXPECT_EQ(picker->focused(), ReactionEmoji::catalog()[c.to - 1].symbol) << c.name;
    }
    // Moving the focus must not choose a reaction by itself.
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(ReactionPickerTest, ReturnChoosesTheFocusedCellAndEscapeOnlyCloses) {
    const auto picker = makePicker();
    EXPECT_TRUE(press(*picker, Qt::Key_Return)) << "handled even with no focused cell";
    EXPECT_TRUE(chosen.isEmpty());
    picker->moveFocus(2);
    EXPECT_TRUE(press(*picker, Qt::Key_Return));
    EXPECT_EQ(chosen, QStringList{"😂"});

    EXPECT_TRUE(press(*picker, Qt::Key_Escape));
    // The first tool button found closes the picker, so with Escape there are two closes and still
    // one choice.
    picker->findChild<QToolButton *>()->click();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(chosen, QStringList{"😂"});
    // A click chooses the clicked cell, whichever cell has the focus.
    picker->cells().at(4)->click();
    EXPECT_EQ(chosen, (QStringList{"😂", "🙌"}));
}

TEST_F(ReactionPickerTest, MoreReactionsOpensTheSearchWhereDownAndReturnWork) {
    const auto picker = makePicker();
    picker->show();
    // Qt gives widgets real keyboard focus in the active window alone, and the checks on
    // hasFocus() depend on it.
    QApplication::setActiveWindow(picker.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker.get()));
    ASSERT_TRUE(waitUntil([&] { return picker->focused() == "👍"; })) << "the first cell takes the focus when shown";
    EXPECT_TRUE(picker->cells().first()->hasFocus());
    QToolButton *more = nullptr;
    for (QToolButton *button : picker->findChildren<QToolButton *>())
        if (button->text() == "More reactions")
            more = button;
    ASSERT_TRUE(more);
    more->click();
    EXPECT_TRUE(picker->isExpanded());
    EXPECT_FALSE(more->isVisible());
    EXPECT_EQ(picker->cells().size(), 42);
    EXPECT_TRUE(picker->searchField()->hasFocus());
    // With the search field focused no cell is, so press() now sends its keys to the field.
    EXPECT_FALSE(picker->focused());

    QTest::keyClicks(picker->searchField(), "zz");
    EXPECT_TRUE(picker->cells().isEmpty());
    // Return is handled although nothing matches, and it chooses nothing: `chosen` holds just the
    // unicorn further down.
    EXPECT_TRUE(press(*picker, Qt::Key_Return));
    picker->searchField()->clear();
    QTest::keyClicks(picker->searchField(), "cake");
    EXPECT_TRUE(press(*picker, Qt::Key_Down));
    EXPECT_EQ(picker->focused(), "🎂");
    // Down moved the focus to the cake's cell. Return would choose the cake unless the field gets
    // the focus back.
    picker->searchField()->setFocus();
    picker->searchField()->setText("🦄");
    EXPECT_TRUE(press(*picker, Qt::Key_Return));
    EXPECT_EQ(chosen, QStringList{"🦄"});
    EXPECT_EQ(stats.entries().value("reaction_picker").count, 1);

    // Hiding and showing the same picker is one presentation; a second picker below makes the
    // count 2.
    picker->hide();
    picker->show();
    EXPECT_EQ(stats.entries().value("reaction_picker").count, 1) << "one presentation, one count";
    makePicker()->show();
    EXPECT_EQ(stats.entries().value("reaction_picker").count, 2);
}

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // False lets the event go on to the cell, which must still paint normally.
        return false;
    }
    QHash<QObject *, int> paints;
};

// A keystroke changes only the cells whose entry changed: the others keep their place, their
// look and their pixels, and the picker keeps its size while the grid keeps its rows.
TEST_F(ReactionPickerTest, AKeystrokeRedrawsOnlyTheCellsWhoseEntryChanged) {
    ChatMessage reacted = modeltest::message("spaces/A/messages/1");
    // The laughing face with sweat is the user's own, so its mark can be followed when it moves to
    // another cell.
    reacted.reactions = {{"😅", 1, "spaces/A/messages/1/reactions/mine"}};
    const auto picker = makePicker(reacted);
    picker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    for (QToolButton *button : picker->findChildren<QToolButton *>())
        if (button->text() == "More reactions")
            button->click();
    QTest::keyClicks(picker->searchField(), "lau");
    // The first results must be painted before the counter is attached, or their own drawing would
    // be counted against the next keystroke.
    runPendingEvents();
    const auto symbols = [&] {
        QStringList shown;
        for (const EmojiChoice *cell : picker->cells())
            shown.append(cell->emoji().symbol);
        return shown;
    };
    ASSERT_EQ(symbols(), (QStringList{"😂", "🤣", "👏", "🚀", "😅"}));
    const QList<EmojiChoice *> before = picker->cells();
    EXPECT_TRUE(before.at(4)->isSelected());
    const QSize size = picker->size();
    PaintCounter counter;
    for (EmojiChoice *cell : before)
        cell->installEventFilter(&counter);

    // "laug" drops the third and fourth results, so the fifth entry moves into the third cell. The
    // first two cells keep their entries and must be the same objects with no paint events.
    QTest::keyClicks(picker->searchField(), "g");
    runPendingEvents();
    EXPECT_EQ(symbols(), (QStringList{"😂", "🤣", "😅"}));
    const QList<EmojiChoice *> after = picker->cells();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(0), before.at(0));
    EXPECT_EQ(after.at(1), before.at(1));
    EXPECT_EQ(counter.paints.value(after.at(0)), 0) << "an unchanged cell is not drawn again";
    EXPECT_EQ(counter.paints.value(after.at(1)), 0);
    // At least one, as Qt may paint the changed cell more than once.
    EXPECT_GE(counter.paints.value(after.at(2)), 1);
    EXPECT_EQ(picker->size(), size);

    // The cell that took another entry is that entry in every way.
    EmojiChoice *changed = after.at(2);
    EXPECT_TRUE(changed->isSelected());
    EXPECT_EQ(changed->toolTip(), "Sweat relieved laugh");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(changed)->text(QAccessible::Name), "React 😅");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(changed)->text(QAccessible::Value), "Selected");
    QTest::mouseClick(changed, Qt::LeftButton, {}, QPoint(EmojiChoice::kSide / 2, EmojiChoice::kSide / 2));
    EXPECT_EQ(chosen, QStringList{"😅"});

    // The picker is still expanded, so an empty search brings back 42 cells and not twelve. The
    // third cell returns to its catalogue entry and must lose the mark it had just taken on.
    picker->searchField()->clear();
    EXPECT_EQ(picker->cells().size(), 42);
    EXPECT_EQ(picker->cells().at(2)->emoji(), ReactionEmoji::catalog()[2]);
    EXPECT_FALSE(picker->cells().at(2)->isSelected());
}

TEST_F(ReactionPickerTest, OnlyTheUsersOwnReactionsAreMarked) {
    ChatMessage reacted = modeltest::message("spaces/A/messages/1");
    // The name of the user's own reaction decides the mark, not the count: the second reaction has
    // 2 people but no such name.
    reacted.reactions = {{"👍", 3, "spaces/A/messages/1/reactions/mine"}, {"🎉", 2, std::nullopt}};
    const auto picker = makePicker(reacted);
    const QList<EmojiChoice *> cells = picker->cells();
    EXPECT_TRUE(cells.at(0)->isSelected());
    EXPECT_FALSE(cells.at(3)->isSelected());
    QAccessibleInterface *thumbs = QAccessible::queryAccessibleInterface(cells.at(0));
    ASSERT_TRUE(thumbs);
    EXPECT_EQ(thumbs->text(QAccessible::Name), "React 👍");
    EXPECT_EQ(thumbs->text(QAccessible::Value), "Selected");
    // Screen readers learn the mark from the accessible value, so the unmarked state is spoken
    // too.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cells.at(3))->text(QAccessible::Value), "Not selected");
    EXPECT_EQ(cells.at(0)->toolTip(), "Thumbs up yes like");
}

TEST_F(ReactionPickerTest, LooksRightLightAndDark) {
    ChatMessage reacted = modeltest::message("spaces/A/messages/1");
    reacted.reactions = {{"👍", 3, "spaces/A/messages/1/reactions/mine"}};
    const auto collapsed = makePicker(reacted);
    collapsed->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(collapsed.get()));
    // The pointer rests on the third cell so that the screenshot includes its hover look.
    QTest::mouseMove(collapsed->cells().at(2));
    saveLightAndDarkScreenshots(*collapsed, "reaction-picker");

    const auto expanded = makePicker(reacted);
    expanded->show();
    for (QToolButton *button : expanded->findChildren<QToolButton *>())
        if (button->text() == "More reactions")
            button->click();
    saveLightAndDarkScreenshots(*expanded, "reaction-picker-expanded");
    expanded->searchField()->setText("heart");
    saveLightAndDarkScreenshots(*expanded, "reaction-picker-search");
    expanded->searchField()->setText("no such emoji");
    saveLightAndDarkScreenshots(*expanded, "reaction-picker-no-match");
    // The width stays fixed through the expanded, searched and empty states.
    EXPECT_EQ(expanded->width(), ReactionPicker::kWidth);
}

} // namespace
} // namespace orvane
