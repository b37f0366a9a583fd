#pragma once

#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace orvane {

// Opens a prepared file dialog window-modal over `window` (application-modal without one) and
// without a nested event loop; it deletes itself when closed, and `chosen` runs once with the
// first chosen URL, or none when the user cancelled.
void openWindowModal(QFileDialog *dialog, QWidget *window, std::function<void(std::optional<QUrl>)> chosen);

} // namespace orvane
