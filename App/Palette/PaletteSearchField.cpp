/*
 * Edits the palette's query and hands text changes and the palette's own keys to callbacks, each
 * of which may be unset. One active flag gates the edit reports, the key routing and the focus
 * requests. Focus is requested through the event loop, so the conditions are checked once when
 * asking and again when the request runs.
 */
#include "App/Palette/PaletteSearchField.h"

#include "App/Theme/Typography.h"

#include <QKeyEvent>
#include <QPointer>

namespace orvane {

PaletteSearchField::PaletteSearchField(QWidget *parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("command-palette-query"));
    setAccessibleName(tr("Jump to conversation"));
    setPlaceholderText(tr("Jump to a conversation or type > for actions"));
    setFrame(false);
    setFont(systemFont(16));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setFocusPolicy(Qt::NoFocus);
    // textEdited fires for the user's edits but not for setText, which is why setQuery causes no
    // report.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_active && onTextChange)
            onTextChange(text);
    });
}

void PaletteSearchField::setActive(bool active) {
    if (active == m_active)
        return;
    // Set before requestFocus, which does nothing while the field is inactive.
    m_active = active;
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    if (active)
        requestFocus();
}

void PaletteSearchField::setQuery(const QString &query) {
    // Setting equal text would still move the caret to the end and clear the undo history.
    if (text() != query)
        setText(query);
}

void PaletteSearchField::requestFocus() {
    // A field without a parent is its own window: it is not placed in one yet.
    if (!m_active || isWindow())
        return;
    // Guarded pointers, because the field or its window may be destroyed before the queued call
    // runs.
    QPointer<PaletteSearchField> field(this);
    QPointer<QWidget> requestedWindow(window());
    QMetaObject::invokeMethod(
        this,
        [field, requestedWindow] {
            if (!field || !requestedWindow || !field->m_active || field->window() != requestedWindow.data())
                return;
            if (field->hasFocus())
                return;
            field->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

bool PaletteSearchField::routes(const QKeyEvent &event) const {
    if (!m_active)
        return false;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool PaletteSearchField::event(QEvent *event) {
    // The window's shortcuts (Escape closing a panel, Return sending) must not take these keys.
    if (event->type() == QEvent::ShortcutOverride && routes(*static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then routes.
        event->accept();
        return true;
    }
    // A request made while the field had no parent was dropped, so it is made again once the
    // parent changes.
    if (event->type() == QEvent::ParentChange && m_active)
        requestFocus();
    return QLineEdit::event(event);
}

void PaletteSearchField::keyPressEvent(QKeyEvent *event) {
    if (!routes(*event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    switch (event->key()) {
    case Qt::Key_Up:
        if (onMove)
            onMove(-1);
        break;
    case Qt::Key_Down:
        if (onMove)
            onMove(1);
        break;
    case Qt::Key_Escape:
        if (onEscape)
            onEscape();
        break;
    // Only Return and Enter get here, as routes has let through no other keys.
    default:
        if (onActivate)
            onActivate();
        break;
    }
}

} // namespace orvane
