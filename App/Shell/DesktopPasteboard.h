#pragma once

#include "Platform/Pasteboard.h"

namespace orvane {

// The desktop's clipboard through Qt.
class DesktopPasteboard final : public Pasteboard {
public:
    void setString(const QString &text) override;
};

} // namespace orvane
