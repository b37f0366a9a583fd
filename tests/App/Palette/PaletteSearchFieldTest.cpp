/*
 * Puts the field beside a plain line edit in one active window, so that focus can pass between the
 * two, and records its callbacks in two lists, one for edited text and one for keys. A focus
 * request is carried out on a later turn of the event loop, so the tests run pending events by
 * hand and check who holds the focus before or after that.
 */
#include "App/Palette/PaletteSearchField.h"

#include "support/AsyncTestHelpers.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A field in a shown, active window, with every callback recorded.
class SearchField : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 100);
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        field = new PaletteSearchField(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        field->onTextChange = [this](QString text) { edits.append(text); };
        field->onMove = [this](int delta) { calls.append(delta < 0 ? "up" : "down"); };
        field->onActivate = [this] { calls.append("return"); };
        field->onEscape = [this] { calls.append("escape"); };
        window.show();
        // A widget reports focus only in the active window, so every later hasFocus() check
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }

    QWidget window;
    QLineEdit *other = nullptr;
    PaletteSearchField *field = nullptr;
    QStringList edits;
    QStringList calls;
};

TEST_F(SearchField, TakesTheFocusOnTheNextTurnOnEveryShowing) {
    field->setActive(true);
    EXPECT_TRUE(other->hasFocus()) << "not inside the update";
    runPendingEvents();
    EXPECT_TRUE(field->hasFocus());

    field->setActive(false);
    other->setFocus();
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus) << "the hidden palette's field refuses the focus";
    field->setActive(true);
    runPendingEvents();
    EXPECT_TRUE(field->hasFocus());

    other->setFocus();
    field->setActive(true);
    runPendingEvents();
    EXPECT_TRUE(other->hasFocus()) << "later updates while shown ask for nothing";
}

TEST_F(SearchField, AFocusedFieldKeepsItsCaretAndAMovedFieldIsSkipped) {
    field->setActive(true);
    runPendingEvents();
    field->setText("hello");
    // Selects "el" in "hello"; taking the focus again with a select-all would give start 0 and the
    // whole word.
    field->setSelection(1, 2);
    field->requestFocus();
    runPendingEvents();
    EXPECT_EQ(field->selectionStart(), 1);
    EXPECT_EQ(field->selectedText(), "el");

    other->setFocus();
    field->requestFocus();
    // The field changes window while its request is still pending. It goes back to the first
    // window at the end, because a parent deletes its children and this one dies with the test.
    QWidget elsewhere;
    field->setParent(&elsewhere);
    runPendingEvents();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(other->hasFocus());
    field->setParent(&window);
}

TEST_F(SearchField, RoutesItsKeysOnlyWhileActive) {
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClicks(field, "ab");
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(edits.isEmpty()) << "edits while inactive are not passed on";

    field->setActive(true);
    runPendingEvents();
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab})
        QTest::keyClick(field, key);
    // Six keys make five calls: Return and Enter both record "return", and Tab records nothing.
    EXPECT_EQ(calls, (QStringList{"up", "down", "return", "return", "escape"}));

    field->setFocus();
    // The "ab" typed while inactive stayed in the field, so one more key reports the whole text,
    // "abc".
    QTest::keyClick(field, Qt::Key_C);
    EXPECT_EQ(edits, QStringList{"abc"});
    field->setQuery(QString());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(edits, QStringList{"abc"}) << "the palette's own clear is no edit";
}

} // namespace
} // namespace orvane
