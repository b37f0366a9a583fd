#pragma once

#include <QUrl>

namespace orvane {

// Hands a URL to the desktop (the default browser for web addresses). Product code opens
// URLs only through this, so tests can see what would have been opened.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the desktop refused the URL or had nothing to open it with.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace orvane
