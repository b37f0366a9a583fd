#pragma once

#include <QString>

namespace orvane {

// The desktop's general clipboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces whatever the clipboard held with plain text.
    virtual void setString(const QString &text) = 0;
};

} // namespace orvane
