#pragma once

#include <QAccessible>
#include <QList>
#include <QStringList>

namespace orvane {

// What assistive technology reads of a list's rows: each row's name, and the rows it is told
// are selected.
inline QStringList accessibleNames(QAccessibleInterface &list) {
    QStringList names;
    for (int i = 0; i < list.childCount(); ++i)
        names.append(list.child(i)->text(QAccessible::Name));
    return names;
}

inline QList<int> accessiblySelectedRows(QAccessibleInterface &list) {
    QList<int> rows;
    for (int i = 0; i < list.childCount(); ++i) {
        if (list.child(i)->state().selected)
            rows.append(i);
    }
    return rows;
}

} // namespace orvane
