/*
 * Holds a few finished timelines and finds them by the identity of their message list, so no
 * messages are compared. Taking one removes it, and keeping it again puts it last in line for
 * eviction.
 */
#include "App/AppModel/Timeline/RecentTimelines.h"

#include <algorithm>

namespace orvane {

namespace {

// Copies of a `QList` share one buffer until one is modified, so equal pointers and sizes mean
// equal content.
bool sameStorage(const QList<ChatMessage> &a, const QList<ChatMessage> &b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

void RecentTimelines::keep(const QList<ChatMessage> &messages, const QHash<QString, QString> &renderIDs,
                           const TimelineSnapshot &timeline) {
    if (messages.isEmpty())
        return;
    // Dropping the older entry for this list first keeps a repeat from evicting another timeline.
    m_kept.removeIf([&messages](const Kept &kept) { return sameStorage(kept.messages, messages); });
    if (m_kept.size() == kCapacity)
        m_kept.removeFirst();
    m_kept.append(Kept{messages, renderIDs, timeline});
}

std::optional<TimelineSnapshot> RecentTimelines::take(const QList<ChatMessage> &messages,
                                                      const QHash<QString, QString> &renderIDs) {
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&messages](const Kept &kept) { return sameStorage(kept.messages, messages); });
    if (messages.isEmpty() || kept == m_kept.end() || kept->renderIDs != renderIDs)
        return std::nullopt;
    // Copied out before the erase, which invalidates `kept`.
    TimelineSnapshot timeline = kept->timeline.renewed();
    m_kept.erase(kept);
    return timeline;
}

void RecentTimelines::clear() {
    m_kept.clear();
}

} // namespace orvane
