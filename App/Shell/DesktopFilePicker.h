#pragma once

#include "Platform/FilePicker.h"

#include <QPointer>
#include <QWidget>

namespace orvane {

// The desktop's file dialog, window-modal over the main window and opened without a nested event
// loop.
class DesktopFilePicker final : public FilePicker {
public:
    // The window the dialogs belong to; none: they stand alone.
    void setWindow(QWidget *window) { m_window = window; }
    void chooseFile(const Request &request, std::function<void(std::optional<QUrl>)> chosen) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace orvane
