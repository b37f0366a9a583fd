#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace orvane {

// The file dialog a picker has opened, found the way a person sees it: the visible one on top.
inline QFileDialog *visibleFileDialog() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace orvane
