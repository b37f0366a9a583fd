#pragma once

#include "Platform/SaveLocationPicker.h"

#include <QPointer>
#include <QWidget>

namespace orvane {

// The desktop's save dialog, window-modal over the main window and opened without a nested event
// loop.
class DesktopSaveLocationPicker final : public SaveLocationPicker {
public:
    // The window the dialogs belong to; none: they stand alone.
    void setWindow(QWidget *window) { m_window = window; }
    void chooseSaveLocation(const QString &proposedName, std::function<void(std::optional<QUrl>)> chosen) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace orvane
