/*
 * Ties the widgets of the new-conversation sheet to the NewDMSheet that holds their state. Input
 * goes to that object, and refresh() carries its state back to the widgets. The accessors hand out
 * the view's own child widgets, which callers must not delete or use after the view is gone.
 */
#pragma once

#include "App/Meetings/SheetView.h"
#include "Chat/ChatPerson.h"

#include <QList>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;

namespace orvane {

class AccentButton;
class AppModel;
class Clock;
class NewDMSheet;
class PeopleResultsModel;
class PersonChip;
class RowListView;
class TextLinkButton;

// The new-conversation sheet: the mode, the picked people as chips, the name-or-address field with
// its directory matches, and the button that opens the direct message or creates the group. What
// it shows is the NewDMSheet it holds; a creation still running when the sheet closes finishes on
// its own.
class NewDMSheetView final : public SheetView {
    Q_OBJECT

public:
    static constexpr int kWidth = 490;
    // An upper limit, not a fixed size: the list is shorter when its rows need less.
    static constexpr int kResultsMaxHeight = 180;

    NewDMSheetView(AppModel &model, Clock &clock, QWidget *parent = nullptr);
    ~NewDMSheetView() override;

    [[nodiscard]] NewDMSheet &sheet() const { return *m_sheet; }
    [[nodiscard]] QAbstractButton *directMessageButton() const;
    [[nodiscard]] QAbstractButton *groupButton() const;
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] QScrollArea *chipsRow() const { return m_chips; }
    // Valid until the selection changes, when the chips are built anew.
    [[nodiscard]] QList<QAbstractButton *> chipRemoveButtons() const;
    [[nodiscard]] RowListView *resultsList() const { return m_results; }
    [[nodiscard]] QLabel *instruction() const { return m_instruction; }
    [[nodiscard]] QWidget *searchingRow() const { return m_searching; }
    [[nodiscard]] QLabel *lookupFailureLabel() const { return m_lookupFailure; }
    [[nodiscard]] QLabel *noMatchesLabel() const { return m_noMatches; }
    [[nodiscard]] TextLinkButton *addButton() const { return m_add; }
    [[nodiscard]] QLabel *failureLabel() const { return m_failure; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] AccentButton *primaryButton() const { return m_primary; }
    [[nodiscard]] QProgressBar *workingIndicator() const { return m_working; }
    [[nodiscard]] QLabel *footnote() const { return m_footnote; }

protected:
    void showEvent(QShowEvent *event) override;
    // Watches the name field for Return.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void refreshChips();
    void submitField();

    // Shared, so that work still running can keep the object alive after the view is destroyed;
    // const, so the view shows the same sheet for its whole life.
    const std::shared_ptr<NewDMSheet> m_sheet;
    QButtonGroup *m_mode;
    QLabel *m_instruction;
    QScrollArea *m_chips;
    QWidget *m_chipsContent;
    // Ends in a stretch that has to stay its last item.
    QHBoxLayout *m_chipsRow;
    QList<PersonChip *> m_chipWidgets;
    // The people that m_chipWidgets was built from, in the same order. refreshChips() compares it
    // with the selection to tell whether a rebuild is needed, so the two lists must change
    // together.
    QList<ChatPerson> m_chipPeople;
    QLineEdit *m_field;
    QWidget *m_searching;
    QLabel *m_lookupFailure;
    QLabel *m_lookupHint;
    QLabel *m_noMatches;
    PeopleResultsModel *m_resultsModel;
    RowListView *m_results;
    TextLinkButton *m_add;
    QLabel *m_failure;
    QPushButton *m_cancel;
    QProgressBar *m_working;
    AccentButton *m_primary;
    QLabel *m_footnote;
};

} // namespace orvane
