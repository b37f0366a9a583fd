/*
 * Stores each accepted URL before signalling it, so listeners find it in openedUrls().
 */
#include "RecordingUrlOpener.h"

namespace orvane {

bool RecordingUrlOpener::open(const QUrl &url) {
    if (refuses)
        return false;
    m_urls.append(url);
    emit opened(url);
    return true;
}

} // namespace orvane
