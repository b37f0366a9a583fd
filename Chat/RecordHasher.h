#pragma once

#include "Platform/Text.h"
#include "Platform/Timestamp.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace orvane {

// Feeds the fields of a record into one hash, in the record's field order, by the rules of its
// equality: texts by their canonical form, an optional as a presence marker and then its value,
// a list as its count and then each element.
class RecordHasher final {
public:
    explicit RecordHasher(std::size_t seed) : m_hash(seed) {}

    RecordHasher &add(const QString &text) { return mix(text::canonicalHash(text)); }
    RecordHasher &add(const QUrl &url) { return mix(::qHash(url.toString(QUrl::FullyEncoded))); }
    RecordHasher &add(bool value) { return mix(::qHash(value)); }
    RecordHasher &add(qint64 value) { return mix(::qHash(value)); }
    RecordHasher &add(Timestamp value) { return mix(qHash(value)); }

    template <typename T>
    RecordHasher &add(const std::optional<T> &value) {
        add(value.has_value());
        return value ? add(*value) : *this;
    }
    template <typename T>
    RecordHasher &add(const QList<T> &values) {
        add(qint64(values.size()));
        for (const T &value : values)
            addValue(value);
        return *this;
    }
    // A nested record or an enumeration, through its own qHash.
    template <typename T>
    RecordHasher &addValue(const T &value) {
        using ::qHash;
        return mix(qHash(value, std::size_t(0)));
    }

    [[nodiscard]] std::size_t result() const { return m_hash; }

private:
    RecordHasher &mix(std::size_t value) {
        m_hash ^= value + 0x9e3779b97f4a7c15ULL + (m_hash << 6) + (m_hash >> 2);
        return *this;
    }

    std::size_t m_hash;
};

} // namespace orvane
