/*
 * Keeps three containers in step: a hash from key to height, a vector of keys in the order they
 * were first stored, and a count of stored heights per message identity. `store` fills the vector
 * up to the capacity and then overwrites it as a ring, taking each evicted key out of the other
 * two. Lookups only read, so asking for a height does not delay its eviction.
 */
#include "App/Timeline/NativeTimelineHeightCache.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvane {
namespace {

// Equal doubles hash alike: -0 and +0 compare equal, so both hash as 0.
quint64 hashBits(double value) { return value == 0 ? 0 : std::bit_cast<quint64>(value); }

} // namespace

// At least one slot, since `store` indexes the ring and takes a remainder by its size once it is
// full.
NativeTimelineHeightCache::NativeTimelineHeightCache(int capacity) : m_capacity(std::max(1, capacity)) {
    m_order.reserve(std::size_t(m_capacity));
}

std::size_t NativeTimelineHeightCache::messageIdentity(const QString &messageID) { return qHash(messageID); }

std::size_t NativeTimelineHeightCache::renderFingerprint(std::size_t messageHash, qint64 replyCount, bool showsDayHeader) {
    return qHashMulti(0, messageHash, replyCount, quint8(showsDayHeader ? 1 : 0));
}

NativeTimelineHeightCache::Key NativeTimelineHeightCache::keyOf(const TimelineSnapshot::Row &shown, bool showsDayHeader,
                                                                double width, double textScale) {
    return {messageIdentity(shown.message.id), renderFingerprint(qHash(shown.message), shown.replyCount, showsDayHeader),
            width, textScale};
}

void NativeTimelineHeightCache::store(double height, const Key &key, const QString &messageID) {
    if (!(height > 0) || !std::isfinite(height))
        return;
    // A key already held keeps its place in the ring and its count, so measuring a row again does
    // not make it younger.
    if (const auto found = m_values.find(key); found != m_values.end()) {
        *found = height;
        return;
    }
    if (m_order.size() < std::size_t(m_capacity)) {
        m_order.push_back(key);
    } else {
        Key &slot = m_order[m_evictionIndex];
        m_values.remove(slot);
        // The message's entry goes with its last height, after which heightOrEstimate stops
        // building keys for it.
        if (const auto counted = m_measuredIdentities.find(slot.messageIdentity); counted != m_measuredIdentities.end()) {
            if (--counted->count == 0)
                m_measuredIdentities.erase(counted);
        }
        // With a capacity of 3 the slots are reused in the order 0, 1, 2, 0, and the slot at the
        // index is the oldest each time.
        slot = key;
        m_evictionIndex = (m_evictionIndex + 1) % m_order.size();
    }
    // Looked up after the eviction, because erasing from the same hash would invalidate this
    // reference. A new message starts from a count of 0.
    MeasuredMessage &measured = m_measuredIdentities[key.messageIdentity];
    ++measured.count;
    // An empty id leaves the one recorded by an earlier height in place.
    if (!messageID.isEmpty())
        measured.id = messageID;
    m_values.insert(key, height);
}

std::optional<double> NativeTimelineHeightCache::height(const Key &key) const {
    if (const auto found = m_values.constFind(key); found != m_values.constEnd())
        return *found;
    return std::nullopt;
}

void NativeTimelineHeightCache::removeAll() {
    m_values.clear();
    m_order.clear();
    m_measuredIdentities.clear();
    // The vector fills again from the front, so the oldest key will be in slot 0.
    m_evictionIndex = 0;
}

std::size_t qHash(const NativeTimelineHeightCache::Key &key, std::size_t seed) {
    return qHashMulti(seed, key.messageIdentity, key.renderFingerprint, hashBits(key.width), hashBits(key.textScale));
}

} // namespace orvane
