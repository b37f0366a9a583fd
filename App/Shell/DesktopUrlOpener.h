#pragma once

#include "Platform/UrlOpener.h"

namespace orvane {

// Opens URLs with the desktop's default handler (the browser for web addresses).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

} // namespace orvane
