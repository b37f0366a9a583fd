/*
 * Runs a popup window with a filter field above a list of choices. open fills and places it,
 * typing goes to the model's filter, and the keys that move or choose are taken from the field by
 * an event filter, so the keyboard focus can stay in the field throughout. Keyboard, hover and
 * filter all meet in the model's highlighted row. Return and clicks end in choose, which reports a
 * choice position through onChoose.
 */
#include "App/Search/SearchPickerPopup.h"

#include "App/Search/SearchPickerDelegate.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Widgets/RowListView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kMargin = 6;

} // namespace

SearchPickerPopup::SearchPickerPopup(const QString &accessibleName, QWidget *parent)
    : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(accessibleName);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Filter"));
    m_field->setClearButtonEnabled(true);
    m_field->setAccessibleName(QStringLiteral("Filter ") + accessibleName);
    m_field->installEventFilter(this);
    m_rows = new SearchPickerModel(this);
    m_delegate = new SearchPickerDelegate(*m_rows, this);
    m_list = new RowListView(this);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_rows);
    m_list->setAccessibleName(accessibleName);
    // Hovering a row highlights it, as in a menu.
    m_list->viewport()->setMouseTracking(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kMargin);
    column->addWidget(m_field);
    column->addWidget(m_list, 1);

    // textEdited reports the user's edits but not the clear() in open, so setChoices does the
    // resetting there.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_rows->setFilter(text);
        m_list->revealRow(m_rows->highlighted());
    });
    connect(m_list, &QAbstractItemView::entered, this,
            [this](const QModelIndex &index) { m_rows->setHighlighted(index.row()); });
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
}

// The order counts: the choices are set and the popup sized before it is placed, because the
// placing uses its width and height. Scrolling to the highlight and taking the focus come after
// show.
void SearchPickerPopup::open(const QWidget &anchor, SearchPickerModel::Choices choices) {
    // A window of its own takes no palette from its parent; it looks like the window it opens from.
    setPalette(anchor.window()->palette());
    m_field->clear();
    m_rows->setChoices(std::move(choices));
    fitHeight();
    QPoint place = anchor.mapToGlobal(QPoint(0, anchor.height() + 2));
    if (const QScreen *screen = anchor.screen()) {
        const QRect available = screen->availableGeometry();
        // On a screen from 0 to 1919 the 320-wide popup starts at 1599 at most. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp requires, when
        // the screen is narrower than the popup.
        place.setX(std::clamp(place.x(), available.left(), std::max(available.left(), available.right() - width())));
        if (place.y() + height() > available.bottom())
            place.setY(std::max(available.top(), anchor.mapToGlobal(QPoint(0, 0)).y() - height() - 2));
    }
    move(place);
    show();
    m_list->revealRow(m_rows->highlighted());
    m_field->setFocus(Qt::PopupFocusReason);
}

// The list is kVisibleRows high however many choices there are, so the popup keeps its size while
// filtering. The three margins are those above the field, between field and list, and below the
// list.
void SearchPickerPopup::fitHeight() {
    const int rowHeight = m_delegate->rowHeight(0);
    const int listHeight = rowHeight * kVisibleRows;
    m_list->setFixedHeight(listHeight);
    resize(kWidth, m_field->sizeHint().height() + listHeight + 3 * kMargin + 2 * frameWidth());
}

bool SearchPickerPopup::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // A page is one row less than the list shows, so one row stays in view as a landmark.
    const int page = kVisibleRows - 1;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int step = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1
                         : key->key() == Qt::Key_PageUp ? -page : page;
        m_rows->setHighlighted(m_rows->highlighted() + step);
        m_list->revealRow(m_rows->highlighted());
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(m_rows->highlighted());
        return true;
    default:
        // Other keys go on to the field, so Left, Home and the like still edit the filter text.
        return false;
    }
}

void SearchPickerPopup::choose(int row) {
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // The row is turned into a position before anything else happens, because rows lose their
    // meaning once the filter or the choices change, which onChoose may cause by opening the popup
    // again.
    const qsizetype choice = m_rows->choiceAt(row);
    hide();
    if (onChoose)
        onChoose(choice);
}

} // namespace orvane
