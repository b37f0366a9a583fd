/*
 * Exercises the sheet that starts a direct message or a group, from the first key typed to the
 * conversation it creates. SetUp opens the sheet, so a test body begins with the view shown and
 * the field focused. type() enters a query and carries it through the lookup delay and the
 * directory's answer, after which rows are picked by mouse or keyboard and the outcome is read
 * from the view's sheet or the model. Tests that need more than one person switch to group mode
 * first.
 */
#include "SheetViewTestSupport.h"

#include "App/AppModel/Meetings/NewDMSheet.h"
#include "App/Meetings/AccentButton.h"
#include "App/Meetings/NewDMSheetView.h"
#include "App/Widgets/RowListView.h"
#include "App/Widgets/TextLinkButton.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace orvane::modeltest {
namespace {

class NewDMSheetViewTest : public SheetViewTest {
protected:
    void SetUp() override {
        SheetViewTest::SetUp();
        views.newDMSheet = [this](AppModel &shown, QWidget *parent) -> QWidget * {
            return new NewDMSheetView(shown, clock, parent);
        };
        // The factory above must be registered before this line, which makes the shell build the
        // sheet. If the assertion after it fails, GoogleTest skips the test body, so tests can use
        // view without checking it again.
        model->setNewDMSheet(true);
        view = shown<NewDMSheetView>(sheets->newDMSheet());
        ASSERT_NE(view, nullptr);
    }

    // Types into the field as a user does and lets the directory answer.
    void type(const QString &text) {
        QTest::keyClicks(view->field(), text);
        // The lookup waits on the test clock, so without this step no search would start. The
        // order matters: keys, delay, answer, then the events that update the list.
        clock.advance(NewDMSheet::kLookupDelay);
        // A failure here leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(waitUntil([&] { return !view->sheet().searching(); }));
        runPendingEvents();
    }
    void clickRow(int row) {
        RowListView &list = *view->resultsList();
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the list itself.
        const QRect place = list.visualRect(list.model()->index(row, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place.center());
    }

    // Found inside the dialog and not owned by the fixture. It must not be used once the sheet has
    // closed, because the dialog is then destroyed.
    NewDMSheetView *view = nullptr;
};

TEST_F(NewDMSheetViewTest, TheSheetOpensFreshWithTheFieldFocused) {
    EXPECT_EQ(sheets->newDMSheet()->windowTitle(), QStringLiteral("Start a conversation"));
    EXPECT_EQ(view->width(), NewDMSheetView::kWidth);
    EXPECT_TRUE(view->directMessageButton()->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), view->field());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_FALSE(view->chipsRow()->isVisible());
    EXPECT_FALSE(view->resultsList()->isVisible());
    EXPECT_EQ(view->footnote()->text(), QStringLiteral("Google reuses an existing direct message when available."));
}

TEST_F(NewDMSheetViewTest, TypingFindsPeopleAndAClickPicksOne) {
    // The two letters match inside a surname, Ashby, so the lookup is not tied to the start of the
    // full name.
    type(QStringLiteral("as"));
    ASSERT_TRUE(view->resultsList()->isVisible());
    EXPECT_EQ(view->resultsList()->model()->rowCount(), 1);
    EXPECT_LE(view->resultsList()->height(), NewDMSheetView::kResultsMaxHeight);
    screenshots(*sheets->newDMSheet(), QStringLiteral("new-conversation-matches"));
    clickRow(0);
    ASSERT_EQ(view->sheet().selected().size(), 1);
    EXPECT_EQ(view->sheet().selected().first().name, QStringLiteral("Ezra Ashby"));
    EXPECT_TRUE(view->field()->text().isEmpty());
    EXPECT_FALSE(view->field()->isEnabled()) << "a direct message takes one person";
    EXPECT_TRUE(view->chipsRow()->isVisible());
    EXPECT_TRUE(view->primaryButton()->isEnabled());

    // Removing the one chip undoes the pick: the selection is empty again and the field accepts a
    // new name.
    view->chipRemoveButtons().first()->click();
    runPendingEvents();
    EXPECT_TRUE(view->sheet().selected().isEmpty());
    EXPECT_TRUE(view->field()->isEnabled());
}

TEST_F(NewDMSheetViewTest, TheMatchesWorkFromTheKeyboardAndAPressMustEndOnItsRow) {
    // Group mode lets the test pick two people in a row; in a direct message the first pick would
    // disable the field.
    QTest::mouseClick(view->groupButton(), Qt::LeftButton);
    view->field()->setFocus();
    type(QStringLiteral("example"));
    RowListView &list = *view->resultsList();
    ASSERT_EQ(list.model()->rowCount(), 3);
    const auto centre = [&](int row) { return list.visualRect(list.model()->index(row, 0)).center(); };
    // Separate press and release on rows 0 and 1, which mouseClick could not express.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_TRUE(view->sheet().selected().isEmpty()) << "released on another person";

    QTest::keyClick(view->field(), Qt::Key_Tab);
    ASSERT_TRUE(list.hasFocus());
    // Tab lands on the first match, so a single Down moves to the second, and Space picks it.
    QTest::keyClick(&list, Qt::Key_Down);
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&list)->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Ezra Ashby"));
    QTest::keyClick(&list, Qt::Key_Space);
    ASSERT_EQ(view->sheet().selected().size(), 1);
    EXPECT_EQ(view->sheet().selected().first().name, QStringLiteral("Ezra Ashby"));
    EXPECT_TRUE(view->field()->hasFocus()) << "the next name is typed where the last one was";

    // The same query now gives two rows where it gave three, because the person already picked is
    // left out.
    type(QStringLiteral("example"));
    ASSERT_EQ(list.model()->rowCount(), 2);
    QTest::keyClick(view->field(), Qt::Key_Tab);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(view->sheet().selected().size(), 2);
    EXPECT_TRUE(model->newDMSheet()) << "Return on a match picks it and creates nothing";
}

TEST_F(NewDMSheetViewTest, ReturnAddsAnAddressAndWithNothingTypedCreatesTheGroup) {
    QTest::mouseClick(view->groupButton(), Qt::LeftButton);
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Create group"));
    // The first address has an ampersand, which Qt reads as a shortcut marker in button text. The
    // second has capitals, which the group's title below still shows.
    for (const QString &address : {QStringLiteral("a&b@example.com"), QStringLiteral("Cy@Example.com")}) {
        view->field()->setFocus();
        QTest::keyClicks(view->field(), address);
        ASSERT_TRUE(view->addButton()->isVisible());
        QAccessibleInterface *add = QAccessible::queryAccessibleInterface(view->addButton());
        EXPECT_EQ(add->text(QAccessible::Name), QStringLiteral("Add ") + address) << "an ampersand is no mnemonic";
        QTest::keyClick(view->field(), Qt::Key_Return);
        runPendingEvents();
    }
    ASSERT_EQ(view->sheet().selected().size(), 2);
    EXPECT_EQ(view->chipRemoveButtons().size(), 2);
    EXPECT_EQ(view->chipRemoveButtons().first()->accessibleName(), QStringLiteral("Remove a&b@example.com"));
    screenshots(*sheets->newDMSheet(), QStringLiteral("new-conversation-group"));

    // The field is empty after the second address was added, so this Return no longer adds anyone
    // and submits the sheet instead.
    QTest::keyClick(view->field(), Qt::Key_Return);
    // The model lowers the flag first, then selects the new conversation.
    ASSERT_TRUE(waitUntil([&] { return !model->newDMSheet() && model->selectedID() != QStringLiteral("spaces/A"); }));
    ASSERT_TRUE(model->selectedID().has_value());
    // The title joins the two addresses in the order they were added.
    EXPECT_EQ(AppModel::conversation(*model->selectedID(), model->conversations())->title,
              QStringLiteral("a&b@example.com, Cy@Example.com"));
}

TEST_F(NewDMSheetViewTest, AFailedPickShowsWhyAndEscapeClosesTheSheet) {
    QTest::keyClicks(view->field(), QStringLiteral("not an address"));
    // Return is pressed before the lookup delay has passed, so the refusal comes from checking the
    // text and not from the directory.
    QTest::keyClick(view->field(), Qt::Key_Return);
    EXPECT_TRUE(view->failureLabel()->isVisible());
    EXPECT_TRUE(view->failureLabel()->text().startsWith(QStringLiteral("Enter a complete email address")));
    // The refused text is still a query. Once the delay passes, the directory's empty answer shows
    // the no-matches label as well.
    clock.advance(NewDMSheet::kLookupDelay);
    ASSERT_TRUE(waitUntil([&] { return !view->sheet().searching(); }));
    runPendingEvents();
    EXPECT_TRUE(view->noMatchesLabel()->isVisible());
    screenshots(*sheets->newDMSheet(), QStringLiteral("new-conversation-failure"));

    QPointer<QDialog> dialog = sheets->newDMSheet();
    QTest::keyClick(view->field(), Qt::Key_Escape);
    EXPECT_FALSE(model->newDMSheet());
    ASSERT_TRUE(waitUntil([&] { return !dialog; }));
}

} // namespace
} // namespace orvane::modeltest
