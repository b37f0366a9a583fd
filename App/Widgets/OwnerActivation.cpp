/*
 * Connects the dialog's finished signal to activating its parent's window, provided that window
 * still exists and is visible by then. Call it before the dialog finishes; a dialog without a
 * parent is left alone.
 */
#include "App/Widgets/OwnerActivation.h"

#include <QDialog>
#include <QPointer>

namespace orvane {

void activateOwnerWhenFinished(QDialog &dialog) {
    QWidget *parent = dialog.parentWidget();
    if (!parent)
        return;
    QObject::connect(&dialog, &QDialog::finished, parent, [owner = QPointer<QWidget>(parent->window())] {
        if (owner && owner->isVisible())
            owner->activateWindow();
    });
}

} // namespace orvane
