#pragma once

#include "Platform/Json.h"

#include <QByteArray>

namespace orvane {

// Reading the JSON objects the cache stores (messages and the records of the objects table), all
// written by the canonical writer.
class StoredJson final {
public:
    StoredJson() = delete;

    // Parses `value` as one JSON object; malformed JSON or another top-level value throws JsonError.
    [[nodiscard]] static JsonReader parse(const QByteArray &value);
};

} // namespace orvane
