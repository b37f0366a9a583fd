#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace orvane {

// The desktop's Edit menu: Undo, Redo, Cut, Copy, Paste and Select All, acting on the text field
// or text area that has the keyboard focus, each enabled while it can act there. The fields
// handle these keys themselves; the menu shows them and lets the mouse reach them.
class EditMenu final : public QObject {
    Q_OBJECT

public:
    explicit EditMenu(QMenu &menu);

    // By label, e.g. "Paste"; null when there is none.
    [[nodiscard]] QAction *action(const QString &label) const;

private:
    QAction *add(const QString &label, const QKeySequence &shortcut, const char *slot);
    void refresh();
    // The focused text field or area, if the focus is in one.
    [[nodiscard]] static QWidget *focusedText();

    QMenu &m_menu;
    QAction *m_undo;
    QAction *m_redo;
    QAction *m_cut;
    QAction *m_copy;
    QAction *m_paste;
    QAction *m_selectAll;
};

} // namespace orvane
