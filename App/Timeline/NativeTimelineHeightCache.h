#pragma once

#include "App/AppModel/Timeline/TimelineSnapshot.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace orvane {

// Measured heights of timeline rows, bounded: once full, each new height replaces the oldest
// stored one. A height belongs to what the row showed (the message, its reply count, whether a
// day header stood above it) at one width and text scale; anything else gets the estimate until
// it is measured. Keys hold per-process hashes and are never stored on disk.
class NativeTimelineHeightCache final {
public:
    struct Key {
        std::size_t messageIdentity = 0;
        std::size_t renderFingerprint = 0;
        double width = 0;
        double textScale = 1;
        friend bool operator==(const Key &, const Key &) = default;
    };

    static constexpr int kDefaultCapacity = 4096;
    // What a row is given before it was measured.
    static constexpr double kEstimatedHeight = 88.0;

    explicit NativeTimelineHeightCache(int capacity = kDefaultCapacity);

    [[nodiscard]] static std::size_t messageIdentity(const QString &messageID);
    // `messageHash` covers every field of the message.
    [[nodiscard]] static std::size_t renderFingerprint(std::size_t messageHash, qint64 replyCount, bool showsDayHeader);
    // The key of a shown row, as the timeline and the thread pane both measure it.
    [[nodiscard]] static Key keyOf(const TimelineSnapshot::Row &shown, bool showsDayHeader, double width, double textScale);

    // Heights that are zero, negative, infinite or not a number are ignored. `messageID` is the id
    // whose identity the key holds, for forEachMeasuredMessage.
    void store(double height, const Key &key, const QString &messageID = QString());
    [[nodiscard]] std::optional<double> height(const Key &key) const;
    // The height for a row whose message has this identity: the one stored under `makeKey()`,
    // else the estimate. `makeKey` (returning std::optional<Key>) runs only when some height of
    // that message is stored, so rows never measured cost one lookup.
    template<class MakeKey>
    [[nodiscard]] double heightOrEstimate(std::size_t identity, MakeKey &&makeKey) const {
        if (!m_measuredIdentities.contains(identity))
            return kEstimatedHeight;
        const std::optional<Key> key = makeKey();
        if (!key)
            return kEstimatedHeight;
        return height(*key).value_or(kEstimatedHeight);
    }

    // Calls `visit(messageID)` once for every message some stored height belongs to (those stored
    // with their id), so that a table of many rows can find its few measured ones without looking
    // at every row.
    template<class Visit>
    void forEachMeasuredMessage(Visit &&visit) const {
        for (const MeasuredMessage &measured : m_measuredIdentities) {
            if (!measured.id.isEmpty())
                visit(measured.id);
        }
    }

    // How many stored heights belong to the message with this identity.
    [[nodiscard]] int measuredCount(std::size_t identity) const { return m_measuredIdentities.value(identity).count; }
    [[nodiscard]] int count() const { return int(m_values.size()); }
    [[nodiscard]] int capacity() const { return m_capacity; }
    // Forgets every height; the capacity stays.
    void removeAll();

private:
    int m_capacity;
    QHash<Key, double> m_values;
    // Keys in the order they were first stored: the eviction ring.
    std::vector<Key> m_order;
    struct MeasuredMessage {
        int count = 0;
        QString id;
    };

    QHash<std::size_t, MeasuredMessage> m_measuredIdentities;
    std::size_t m_evictionIndex = 0;
};

[[nodiscard]] std::size_t qHash(const NativeTimelineHeightCache::Key &key, std::size_t seed = 0);

} // namespace orvane
