#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

// Asks the user for one existing file (never a folder) in a window-modal dialog of the desktop.
// The dialog opens without a nested event loop; `chosen` runs once when it closes, with the
// file's URL, or none when the user cancelled.
class FilePicker {
public:
    struct Request {
        // The accepting button's text and the line shown in the dialog.
        QString prompt;
        QString message;
    };

    virtual ~FilePicker() = default;
    virtual void chooseFile(const Request &request, std::function<void(std::optional<QUrl>)> chosen) = 0;
};

} // namespace orvane
