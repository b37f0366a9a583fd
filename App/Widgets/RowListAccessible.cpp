/*
 * Presents the painted rows of a RowListView to assistive technology as the children of a list.
 * The installed factory makes the list's interface; the list makes row interfaces on request,
 * registers them with Qt and keeps their ids in m_rows by row number. A row interface holds only a
 * guarded view pointer and a persistent index, and reads its text, place and state through them at
 * each call.
 */
#include "App/Widgets/RowListAccessible.h"

#include "App/Widgets/RowListView.h"

namespace orvane {

namespace {

// Qt offers a widget's class names from the most derived up, so a subclass of RowListView is
// matched when its base's name comes by. Null leaves the object to other factories.
QAccessibleInterface *rowListFactory(const QString &className, QObject *object) {
    if (className == QLatin1String(RowListView::staticMetaObject.className()) && object && object->isWidgetType())
        return new RowListAccessible(static_cast<RowListView *>(object));
    return nullptr;
}

} // namespace

RowListAccessible::RowListAccessible(RowListView *view) : QAccessibleWidget(view, QAccessible::List) {}

RowListAccessible::~RowListAccessible() {
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

void RowListAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(rowListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

RowListView *RowListAccessible::view() const {
    return static_cast<RowListView *>(widget());
}

int RowListAccessible::childCount() const {
    const QAbstractItemModel *model = view()->model();
    return model ? model->rowCount(view()->rootIndex()) : 0;
}

// The cache is keyed by row number while a kept interface follows its row through a persistent
// index, so a hit counts only if both still agree. After one row is inserted at 0, the interface
// kept under 2 points at row 3; child(2) then deletes it and makes another.
QAccessibleInterface *RowListAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    const QModelIndex row = view()->model()->index(index, 0, view()->rootIndex());
    if (const auto kept = m_rows.constFind(index); kept != m_rows.cend()) {
        auto *made = static_cast<RowListRowAccessible *>(QAccessible::accessibleInterface(*kept));
        if (made && made->index() == row)
            return made;
        // The row moved or went since it was asked for.
        QAccessible::deleteAccessibleInterface(*kept);
        m_rows.erase(kept);
    }
    auto *made = new RowListRowAccessible(view(), row);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

// Reads the row from the persistent index, as the cache key may be out of date once rows have
// moved.
int RowListAccessible::indexOfChild(const QAccessibleInterface *child) const {
    const auto *row = dynamic_cast<const RowListRowAccessible *>(child);
    if (!row || !row->isValid() || row->index().model() != view()->model())
        return -1;
    return row->index().row();
}

QAccessibleInterface *RowListAccessible::childAt(int x, int y) const {
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *RowListAccessible::focusChild() const {
    if (!view()->hasFocus())
        return nullptr;
    const int row = view()->focusedRow();
    return row >= 0 ? child(row) : nullptr;
}

RowListRowAccessible::RowListRowAccessible(RowListView *view, const QModelIndex &index)
    : m_view(view), m_index(index) {}

// False once the view is destroyed, the row is removed or the view has another model.
bool RowListRowAccessible::isValid() const {
    return m_view && m_index.isValid() && m_index.model() == m_view->model();
}

QWindow *RowListRowAccessible::window() const {
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *RowListRowAccessible::parent() const {
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString RowListRowAccessible::text(QAccessible::Text type) const {
    if (!isValid())
        return {};
    switch (type) {
    case QAccessible::Name: {
        // An accessible text that is valid but empty is still used; only an invalid answer falls
        // back to the display text.
        const QVariant label = m_index.data(Qt::AccessibleTextRole);
        return label.isValid() ? label.toString() : m_index.data(Qt::DisplayRole).toString();
    }
    case QAccessible::Description:
        return m_index.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QRect RowListRowAccessible::rect() const {
    if (!isValid())
        return {};
    const QRect area = m_view->visualRect(m_index);
    return QRect(m_view->viewport()->mapToGlobal(area.topLeft()), area.size());
}

// A row acts when the view gives it a non-empty action rectangle. Role, focus state and action
// names all ask here, so they agree.
bool RowListRowAccessible::acts() const {
    return isValid() && !m_view->actionRect(m_index.row()).isEmpty();
}

QAccessible::Role RowListRowAccessible::role() const {
    return acts() ? QAccessible::Button : QAccessible::ListItem;
}

QAccessible::State RowListRowAccessible::state() const {
    QAccessible::State state;
    if (isValid() && m_view->selectionModel())
        state.selected = m_view->selectionModel()->isSelected(m_index);
    if (acts()) {
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->focusedRow() == m_index.row();
    }
    return state;
}

void *RowListRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast yields the address of the action base, which differs from that of the first base; a
    // void pointer made from plain `this` would point Qt at the wrong part.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList RowListRowAccessible::actionNames() const {
    return acts() ? QStringList{pressAction()} : QStringList{};
}

void RowListRowAccessible::doAction(const QString &actionName) {
    if (actionName == pressAction() && isValid())
        m_view->triggerRow(m_index.row());
}

} // namespace orvane
