#pragma once

class QDialog;

namespace orvane {

// Once the dialog finishes, the window it was opened over takes the keyboard again. A window
// manager does that itself, but not every desktop runs one, and a keyboard user would be left
// with no active window.
void activateOwnerWhenFinished(QDialog &dialog);

} // namespace orvane
