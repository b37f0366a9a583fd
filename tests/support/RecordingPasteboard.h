#pragma once

#include "Platform/Pasteboard.h"

#include <QStringList>

namespace orvane {

// Keeps every text put on it, in order, so a test can read what a copy wrote.
class RecordingPasteboard final : public Pasteboard {
public:
    void setString(const QString &text) override { strings.append(text); }
    QStringList strings;
};

} // namespace orvane
