#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvane {

// One message search. Results that arrive for a filter other than the current one are dropped,
// so equality covers every condition.
struct SearchFilter {
    QString text;
    // One conversation's resource name; absent searches all.
    std::optional<QString> spaceID;
    // One sender's resource name; absent allows any sender.
    std::optional<QString> senderID;
    std::optional<Timestamp> after;
    std::optional<Timestamp> before;
    bool hasAttachment = false;
    bool hasLink = false;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SearchFilter fromJson(const JsonReader &reader);

    friend bool operator==(const SearchFilter &a, const SearchFilter &b);
};

[[nodiscard]] std::size_t qHash(const SearchFilter &filter, std::size_t seed = 0);

} // namespace orvane
