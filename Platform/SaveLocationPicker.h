#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

// Asks the user where to save one file, in a window-modal dialog of the desktop with its name
// field preset. The dialog opens without a nested event loop; `chosen` runs once when it
// closes, with the chosen file's URL, or none when the user cancelled.
class SaveLocationPicker {
public:
    virtual ~SaveLocationPicker() = default;
    virtual void chooseSaveLocation(const QString &proposedName, std::function<void(std::optional<QUrl>)> chosen) = 0;
};

} // namespace orvane
