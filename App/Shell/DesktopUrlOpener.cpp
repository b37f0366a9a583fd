/*
 * Passes a URL to Qt's desktop services and returns their result.
 */
#include "App/Shell/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace orvane {

bool DesktopUrlOpener::open(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

} // namespace orvane
