#include "RecordingUrlOpener.h"

namespace orvane {

void RecordingUrlOpener::open(const QUrl &url) {
    m_urls.append(url);
    emit opened(url);
}

} // namespace orvane
