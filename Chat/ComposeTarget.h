#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvane {

// Where a message is being written. The cache names a target's draft and meeting link by the
// Base64 text of the target's canonical JSON, so the JSON form must not change.
struct ComposeTarget {
    QString accountID;
    QString spaceID;
    // The thread of a reply; absent when the message starts a new thread.
    std::optional<QString> threadID;

    // "accountID|spaceID|threadID", the thread empty when absent.
    [[nodiscard]] QString key() const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ComposeTarget fromJson(const JsonReader &reader);

    friend bool operator==(const ComposeTarget &a, const ComposeTarget &b);
};

[[nodiscard]] std::size_t qHash(const ComposeTarget &target, std::size_t seed = 0);

} // namespace orvane
