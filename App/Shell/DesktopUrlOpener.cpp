#include "App/Shell/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace orvane {

void DesktopUrlOpener::open(const QUrl &url) {
    QDesktopServices::openUrl(url);
}

} // namespace orvane
