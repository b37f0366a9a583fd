/*
 * Gives the list its button-like behaviour: which rows act, where the focus ring sits, and how
 * keys and clicks trigger a row. A row acts when m_actionArea returns a non-empty rectangle for
 * it, and painting, hit testing and key movement ask that through actionRect(). Arrow keys, Home
 * and End go through nextActingRow() to moveFocusTo(), while Return, Space and a completed click
 * end in triggerRow(). m_focusedRow is a remembered number that may no longer fit the rows, so the
 * handlers read it through focusedRow(), which corrects it.
 */
#include "App/Widgets/RowListView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace orvane {

namespace {

void announceFocus(RowListView &view, int row) {
    if (!QAccessible::isActive() || row < 0)
        return;
    QAccessibleEvent event(&view, QAccessible::Focus);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void RowListView::makeRowsActionable(ActionArea area) {
    m_actionArea = std::move(area);
    // Like a button: Tab reaches it, a click does not take the focus from where the user types.
    setFocusPolicy(Qt::TabFocus);
    viewport()->update();
}

QRect RowListView::actionRect(int row) const {
    // The bound is the number of measured or estimated heights, so a row the height index does not
    // hold yet has no area.
    if (!m_actionArea || !model() || row < 0 || row >= m_heights.count())
        return {};
    return m_actionArea(row, visualRect(model()->index(row, 0, rootIndex())));
}

int RowListView::nextActingRow(int row, int step) const {
    for (int next = row + step; next >= 0 && next < m_heights.count(); next += step) {
        if (!actionRect(next).isEmpty())
            return next;
    }
    return -1;
}

int RowListView::focusedRow() const {
    if (!m_actionArea || m_heights.count() == 0)
        return -1;
    // A ring never placed (-1) starts from row 0, and a number past the end from the last row: 9
    // in a list of 5 becomes 4.
    const int kept = std::clamp(m_focusedRow, 0, m_heights.count() - 1);
    if (!actionRect(kept).isEmpty())
        return kept;
    // Rows below are tried first, so an acting row further down wins over a closer one above.
    const int after = nextActingRow(kept, +1);
    return after >= 0 ? after : nextActingRow(kept, -1);
}

int RowListView::actingRowAt(const QPoint &point) const {
    const QModelIndex index = indexAt(point);
    return index.isValid() && actionRect(index.row()).contains(point) ? index.row() : -1;
}

void RowListView::triggerRow(int row) {
    if (actionRect(row).isEmpty())
        return;
    // The ring moves before the signal goes out, so a receiver that asks for the focused row gets
    // this one.
    m_focusedRow = row;
    viewport()->update();
    Q_EMIT rowTriggered(row);
}

void RowListView::moveFocusTo(int row) {
    if (row < 0)
        return;
    m_focusedRow = row;
    revealRow(row);
    viewport()->update();
    announceFocus(*this, row);
}

void RowListView::keepFocusedRowAcrossInsert(int first, int count) {
    // Rows put in at the focused row push it down too: with the ring on 4, two rows inserted at 4
    // move it to 6.
    if (m_focusedRow >= first)
        m_focusedRow += count;
}

void RowListView::keepFocusedRowAcrossRemoval(int first, int last) {
    // With the ring on 7, removing rows 2 to 4 moves it to 4. A ring inside the removed range goes
    // to the row that closes the gap, which may lie past the end until focusedRow() clamps it.
    if (m_focusedRow > last)
        m_focusedRow -= last - first + 1;
    else if (m_focusedRow >= first)
        m_focusedRow = first;
}

void RowListView::keyPressEvent(QKeyEvent *event) {
    if (!m_actionArea) {
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    // Key presses with Ctrl, Alt, Shift or Meta are left to the parent; the keypad flag alone does
    // not count as a modifier.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveFocusTo(nextActingRow(focusedRow(), -1));
        break;
    case Qt::Key_Down:
        moveFocusTo(nextActingRow(focusedRow(), +1));
        break;
    case Qt::Key_Home:
        // Starting one before the first row makes row 0 the first one tried; End starts one past
        // the last row for the same reason.
        moveFocusTo(nextActingRow(-1, +1));
        break;
    case Qt::Key_End:
        moveFocusTo(nextActingRow(m_heights.count(), -1));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key acts once, as a button does.
        if (!event->isAutoRepeat())
            triggerRow(focusedRow());
        break;
    default:
        // Escape and the rest belong to what holds the list.
        event->ignore();
        return;
    }
    // Reached even when the ring could not move, so an arrow key at either end does not pass on to
    // the parent.
    event->accept();
}

void RowListView::mousePressEvent(QMouseEvent *event) {
    if (!m_actionArea) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    m_pressed = QPersistentModelIndex();
    if (event->button() == Qt::LeftButton) {
        if (const int row = actingRowAt(event->position().toPoint()); row >= 0)
            m_pressed = model()->index(row, 0, rootIndex());
    }
    event->accept();
}

void RowListView::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_actionArea) {
        QAbstractItemView::mouseReleaseEvent(event);
        return;
    }
    // The press is forgotten before triggerRow() can run other code. Being persistent, the index
    // follows its row: pressed at 3 and pushed to 5, it needs the release over 5.
    const QPersistentModelIndex pressed = std::exchange(m_pressed, QPersistentModelIndex());
    event->accept();
    // Rows that changed under the press, and a release on another row, open nothing.
    if (event->button() == Qt::LeftButton && pressed.isValid() &&
        actingRowAt(event->position().toPoint()) == pressed.row())
        triggerRow(pressed.row());
}

void RowListView::focusInEvent(QFocusEvent *event) {
    QAbstractItemView::focusInEvent(event);
    if (!m_actionArea)
        return;
    const int row = focusedRow();
    // Other reasons, such as the window becoming active again, leave the scroll position alone.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        revealRow(row);
    viewport()->update();
    announceFocus(*this, row);
}

void RowListView::focusOutEvent(QFocusEvent *event) {
    QAbstractItemView::focusOutEvent(event);
    viewport()->update();
}

void RowListView::paintFocusRing(QPainter &painter) {
    if (!m_actionArea || !hasFocus())
        return;
    const QRect area = actionRect(focusedRow());
    if (area.isEmpty() || !area.intersects(viewport()->rect()))
        return;
    QStyleOptionFocusRect ring;
    ring.initFrom(this);
    ring.rect = area.adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, this);
}

} // namespace orvane
