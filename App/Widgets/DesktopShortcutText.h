#pragma once

#include <QString>

namespace orvane {

// `text` with the Mac's modifier signs in this desktop's words: ⌘ reads "Ctrl", ⌥ "Alt", ⇧ "Shift"
// and ⌃ "Ctrl", in the order Ctrl, Alt, Shift, joined to the key by "+" ("⇧⌘F" reads "Ctrl+Shift+F")
// or by the space that followed them ("⌘ K" reads "Ctrl K"). Everything else stays as it is, so a
// whole sentence can be passed ("press ⌘K to jump" reads "press Ctrl+K to jump").
[[nodiscard]] QString desktopShortcutText(const QString &text);

} // namespace orvane
