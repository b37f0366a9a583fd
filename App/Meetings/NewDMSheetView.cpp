/*
 * Shows a NewDMSheet and feeds it input. Typing, picking a match, removing a chip and switching
 * the mode each call a method of that object, and its changed signal runs refresh(), which writes
 * the state back to the widgets. Chips are the exception to plain rewriting: refreshChips()
 * rebuilds them only when the selection differs. Return is routed by hand, through the field's
 * event filter and through keyPressEvent(), to either adding the typed entry or pressing the
 * primary button.
 */
#include "App/Meetings/NewDMSheetView.h"

#include "App/AppModel/Meetings/NewDMSheet.h"
#include "App/Meetings/AccentButton.h"
#include "App/Meetings/PeopleResultsModel.h"
#include "App/Meetings/PersonChip.h"
#include "App/Meetings/PersonResultDelegate.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Widgets/RowListView.h"
#include "App/Widgets/TextLinkButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Auto-default is off so that Return, which this view routes itself, does not press a mode button
// inside a dialog.
QPushButton *segment(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAutoDefault(false);
    return button;
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter; both count.
bool isReturn(const QKeyEvent &event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

} // namespace

// Creates all widgets first, then connects the sheet's signals and calls refresh(), which touches
// nearly all of them and so cannot run earlier.
NewDMSheetView::NewDMSheetView(AppModel &model, Clock &clock, QWidget *parent)
    : SheetView(kWidth, 16, QStringLiteral("Start a conversation"), parent),
      m_sheet(std::make_shared<NewDMSheet>(model, clock)) {
    column().addWidget(titleLabel(QStringLiteral("Start a conversation")));

    auto *picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Conversation"));
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_mode = new QButtonGroup(this);
    m_mode->setExclusive(true);
    // Id 0 is the direct message and 1 the group. The click handler below, refresh() and the two
    // button accessors all rely on these numbers.
    m_mode->addButton(segment(QStringLiteral("Direct message"), picker), 0);
    m_mode->addButton(segment(QStringLiteral("Group chat"), picker), 1);
    for (QAbstractButton *button : m_mode->buttons())
        segments->addWidget(button, 1);
    connect(m_mode, &QButtonGroup::idClicked, this, [this](int id) { m_sheet->setGroup(id == 1); });
    column().addWidget(picker);

    m_instruction = secondaryLabel({}, kCalloutSize);
    column().addWidget(m_instruction);

    m_chips = new QScrollArea(this);
    m_chips->setFrameShape(QFrame::NoFrame);
    m_chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips->setWidgetResizable(true);
    m_chipsContent = new QWidget(m_chips);
    m_chipsContent->setAutoFillBackground(false);
    m_chipsRow = new QHBoxLayout(m_chipsContent);
    m_chipsRow->setContentsMargins(0, 0, 0, 0);
    m_chipsRow->setSpacing(8);
    // This stretch pushes the chips to the left and must stay the last item of the row, because
    // refreshChips() inserts each chip just before it.
    m_chipsRow->addStretch(1);
    // Comes after the content has its layout, the order QScrollArea asks for.
    m_chips->setWidget(m_chipsContent);
    m_chips->viewport()->setAutoFillBackground(false);
    m_chips->hide();
    column().addWidget(m_chips);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Name or email"));
    m_field->setAccessibleName(QStringLiteral("Name or email"));
    // The filter sees Return before the line edit does, which lets submitField() decide what it
    // means.
    m_field->installEventFilter(this);
    // textEdited fires for the user's edits and not for setText(), so the text that refresh()
    // writes is not sent back as a new query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_sheet->setQuery(text); });
    column().addWidget(m_field);

    m_searching = new QWidget(this);
    auto *searchingRow = new QHBoxLayout(m_searching);
    searchingRow->setContentsMargins(0, 0, 0, 0);
    searchingRow->setSpacing(8);
    QProgressBar *spinner = progressIndicator();
    spinner->setParent(m_searching);
    // Changing a widget's parent hides it, so the spinner has to be shown again. From here on it
    // appears and disappears with the row, the only part refresh() switches.
    spinner->show();
    searchingRow->addWidget(spinner);
    searchingRow->addWidget(secondaryLabel(QStringLiteral("Finding people…"), kCalloutSize));
    searchingRow->addStretch(1);
    m_searching->hide();
    column().addWidget(m_searching);

    auto *lookupBlock = new QVBoxLayout;
    lookupBlock->setSpacing(2);
    m_lookupFailure = warningLabel();
    m_lookupHint = secondaryLabel(QStringLiteral("You can still add someone by their complete email address."),
                                  kCaptionSize);
    m_lookupHint->hide();
    lookupBlock->addWidget(m_lookupFailure);
    lookupBlock->addWidget(m_lookupHint);
    column().addLayout(lookupBlock);

    m_noMatches = secondaryLabel(
        QStringLiteral("No directory matches. Enter a complete email address to add someone directly."), kCaptionSize);
    m_noMatches->hide();
    column().addWidget(m_noMatches);

    m_resultsModel = new PeopleResultsModel(this);
    m_results = new RowListView(this);
    m_results->setObjectName(QStringLiteral("directory-matches"));
    m_results->setAccessibleName(QStringLiteral("Directory matches"));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setModel(m_resultsModel);
    m_results->setItemDelegate(new PersonResultDelegate(*m_resultsModel, m_results));
    m_results->setCursor(Qt::PointingHandCursor);
    m_results->makeRowsActionable();
    m_results->hide();
    // A row number is a position in the model's list, so it leads straight to the person drawn
    // there.
    connect(m_results, &RowListView::rowTriggered, this,
            [this](int row) { m_sheet->select(m_resultsModel->person(row)); });
    column().addWidget(m_results);

    m_add = new TextLinkButton({}, font(),
                               [](Appearance appearance) {
                                   return AppThemeManager::shared().tokens().accent.resolved(appearance);
                               },
                               {}, this);
    m_add->hide();
    // The same step as Return in the field with something typed.
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_sheet->commitEntry(); });
    column().addWidget(m_add, 0, Qt::AlignLeft);

    m_failure = warningLabel();
    column().addWidget(m_failure);

    auto *buttons = new QHBoxLayout;
    m_cancel = makeCancelButton();
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_working = progressIndicator();
    buttons->addWidget(m_working);
    m_primary = new AccentButton(QStringLiteral("Open conversation"), this);
    // The sheet has the last word at the click, as the enabled state dates from the last
    // refresh(). Return ends up here too, through click().
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (!m_sheet->isPrimaryDisabled())
            m_sheet->create();
    });
    buttons->addWidget(m_primary);
    column().addLayout(buttons);

    m_footnote = secondaryLabel({}, kCaptionSize);
    column().addWidget(m_footnote);

    connect(m_sheet.get(), &NewDMSheet::changed, this, &NewDMSheetView::refresh);
    connect(m_sheet.get(), &NewDMSheet::dismissRequested, this, &SheetView::dismiss);
    refresh();
}

NewDMSheetView::~NewDMSheetView() {
    // Announces the closing before the view gives up its share of the object, which may live on
    // while a creation finishes.
    m_sheet->close();
}

QAbstractButton *NewDMSheetView::directMessageButton() const {
    return m_mode->button(0);
}

QAbstractButton *NewDMSheetView::groupButton() const {
    return m_mode->button(1);
}

// The buttons come in the order of the chips, which is the order of the selection. They belong to
// the chips, so the pointers must not be kept past the next change of the selection.
QList<QAbstractButton *> NewDMSheetView::chipRemoveButtons() const {
    QList<QAbstractButton *> buttons;
    for (const PersonChip *chip : m_chipWidgets)
        buttons.append(chip->removeButton());
    return buttons;
}

void NewDMSheetView::showEvent(QShowEvent *event) {
    SheetView::showEvent(event);
    // Puts the cursor in the field at every show, so that typing can start at once.
    m_field->setFocus(Qt::OtherFocusReason);
}

bool NewDMSheetView::eventFilter(QObject *watched, QEvent *event) {
    // Returning true stops the key here. If it travelled on, keyPressEvent() could act on the same
    // Return a second time.
    if (watched == m_field && event->type() == QEvent::KeyPress && isReturn(*static_cast<QKeyEvent *>(event))) {
        submitField();
        return true;
    }
    return SheetView::eventFilter(watched, event);
}

// Gets the keys that the focused child left unhandled. Return presses the primary button only
// while nothing is typed, so a half-entered name does not start a conversation without that
// person.
void NewDMSheetView::keyPressEvent(QKeyEvent *event) {
    if (isReturn(*event) && m_sheet->query().isEmpty()) {
        m_primary->click();
        return;
    }
    SheetView::keyPressEvent(event);
}

// Return in the field adds what was typed; with nothing typed it is the primary button's.
void NewDMSheetView::submitField() {
    // click() does nothing on a disabled button, so Return has no effect here until the sheet
    // allows the primary action.
    if (m_sheet->query().isEmpty())
        m_primary->click();
    else
        m_sheet->commitEntry();
}

void NewDMSheetView::refresh() {
    const NewDMSheet &sheet = *m_sheet;
    // Read before anything is hidden or disabled, because hiding a focused widget takes its focus
    // away and the test at the end would miss it.
    const bool listHadFocus = m_results->hasFocus();
    const bool group = sheet.group();
    const bool locked = sheet.isLocked();
    m_mode->button(group ? 1 : 0)->setChecked(true);
    for (QAbstractButton *button : m_mode->buttons())
        button->setEnabled(!locked);
    m_instruction->setText(group ? QStringLiteral("Choose at least two other people. You’ll be included automatically.")
                                 : QStringLiteral("Find a person by name, or enter their complete email address."));
    refreshChips();
    m_chips->setEnabled(!locked);

    // While the user types, the texts agree and the field is left alone; setText() would move the
    // cursor to the end. They differ when the sheet changes the query itself.
    if (m_field->text() != sheet.query())
        m_field->setText(sheet.query());
    m_field->setEnabled(!sheet.isFieldDisabled());
    m_searching->setVisible(sheet.searching());
    showText(*m_lookupFailure, sheet.lookupFailure());
    m_lookupHint->setVisible(sheet.lookupFailure().has_value());
    m_noMatches->setVisible(sheet.showsNoMatches());

    // The rows are replaced before the height is computed, since contentHeight() depends on them.
    m_resultsModel->setPeople(sheet.results());
    m_results->setVisible(!sheet.results().isEmpty());
    m_results->setEnabled(!locked);
    // The list is as tall as its rows up to the cap: 120 stays 120, while 500 becomes 180 and
    // scrolls. The comparison is made in 64 bits, so the narrowing to int sees at most the cap.
    m_results->setFixedHeight(int(std::min<qint64>(m_results->contentHeight(), kResultsMaxHeight)));

    const bool offersAddress = sheet.offersTypedAddress();
    // A single & in a button's text marks a shortcut letter, so it is doubled: r&d is passed as
    // r&&d and reads r&d. The copy is there because replace() changes the string in place.
    if (offersAddress)
        m_add->setText(QStringLiteral("Add ") + QString(sheet.trimmedQuery()).replace(u'&', QStringLiteral("&&")));
    m_add->setVisible(offersAddress);
    m_add->setEnabled(!locked);
    m_add->updateGeometry();

    showText(*m_failure, sheet.failure());
    m_working->setVisible(sheet.working());
    m_primary->setText(group ? QStringLiteral("Create group") : QStringLiteral("Open conversation"));
    m_primary->setEnabled(!sheet.isPrimaryDisabled());
    m_primary->updateGeometry();
    m_footnote->setText(group
                            ? QStringLiteral("Creating a group adds the selected people. Nothing is sent until you write a message.")
                            : QStringLiteral("Google reuses an existing direct message when available."));
    // A pick from the keyboard empties the list under the focus: the keys go where the next step
    // is, the field for another name, else the primary button.
    if (listHadFocus && !m_results->isVisible())
        (m_field->isEnabled() ? static_cast<QWidget *>(m_field) : m_primary)->setFocus(Qt::OtherFocusReason);
}

// Brings the chips in line with the selection. It runs at every refresh(), so also while a query
// is typed, and leaves the chips alone when the people are the same.
void NewDMSheetView::refreshChips() {
    const QList<ChatPerson> &selected = m_sheet->selected();
    m_chips->setVisible(!selected.isEmpty());
    if (m_chipPeople == selected)
        return;
    m_chipPeople = selected;
    // A chip may be the one whose remove button is reporting the click: it goes once that is done.
    for (PersonChip *chip : std::as_const(m_chipWidgets)) {
        // deleteLater() acts only once control is back in the event loop. Until then the old chip
        // would still take up room beside the new ones, so it leaves the row and is hidden now.
        m_chipsRow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chipWidgets.clear();
    for (const ChatPerson &person : selected) {
        auto *chip = new PersonChip(person, m_chipsContent);
        connect(chip, &PersonChip::removeClicked, this, [this](const ChatPerson &removed) { m_sheet->remove(removed); });
        // The last place belongs to the stretch. With the stretch alone the count is 1 and the
        // first chip goes to index 0, the second to index 1, so the chips keep the order of the
        // selection.
        m_chipsRow->insertWidget(m_chipsRow->count() - 1, chip);
        m_chipWidgets.append(chip);
    }
    // Leaves room for the horizontal scroll bar below a chip, so the bar does not cover it. With
    // no chips the area is hidden and its old height does not matter.
    if (!m_chipWidgets.isEmpty())
        m_chips->setFixedHeight(m_chipWidgets.first()->sizeHint().height() +
                                m_chips->horizontalScrollBar()->sizeHint().height());
}

} // namespace orvane
