#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace orvane {

// A created Meet meeting: its resource name and the address that joins it.
struct MeetingLink {
    QString name;
    QUrl uri;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static MeetingLink fromJson(const JsonReader &reader);
};

} // namespace orvane
