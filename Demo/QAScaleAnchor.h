#pragma once

#include "Demo/QAScaleConfiguration.h"
#include "Platform/Timestamp.h"

#include <QString>

namespace orvane {

// The time a scale fixture is made at. A QA cache seeded from a fixture keeps its rows only when
// the next launch makes the very same fixture, whose times all count back from this one: so the
// time of the launch that first seeded the cache is kept in the cache's folder and used again by
// later launches with the same configuration and limit, while the fixture's oldest messages stay
// well inside the cache's retention. A changed configuration, a missing or unreadable record, a
// record from the future and an old one all give `now`, which is then recorded.
class QAScaleAnchor final {
public:
    QAScaleAnchor() = delete;

    // How long one time is used again.
    static constexpr double maximumAge = 7 * 24 * 3600.0;

    // The record's file in `directory`.
    [[nodiscard]] static QString filePath(const QString &directory);

    // Reads and writes the record in `directory` (created private when missing). A record that
    // cannot be written is logged and leaves `now` as the answer: the next launch then stores the
    // fixture again, as every launch did before.
    [[nodiscard]] static Timestamp resolve(const QString &directory, const QAScaleConfiguration &configuration,
                                           qint64 messageLimit, Timestamp now);
};

} // namespace orvane
