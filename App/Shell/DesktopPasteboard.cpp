/*
 * Replaces the contents of the desktop's clipboard with plain text, clearing it first.
 */
#include "App/Shell/DesktopPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvane {

void DesktopPasteboard::setString(const QString &text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace orvane
