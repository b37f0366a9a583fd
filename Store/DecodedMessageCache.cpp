#include "Store/DecodedMessageCache.h"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

// Decoded texts are UTF-16, twice the size of the mostly ASCII JSON they came from; every
// message adds its record and its stored time.
qint64 estimatedBytes(const DecodedMessageCache::List &list)
{
    return 2 * list.encodedBytes + list.messages.size() * qint64(sizeof(ChatMessage) + sizeof(double));
}

} // namespace

DecodedMessageCache::DecodedMessageCache(qint64 byteLimit)
    : m_byteLimit(byteLimit)
{
}

std::optional<QList<ChatMessage>> DecodedMessageCache::find(const QString &spaceID,
                                                            const std::optional<QString> &threadID, Version version,
                                                            double cutoff)
{
    const auto found = m_index.constFind(Key{spaceID, threadID});
    if (found == m_index.cend()) {
        return std::nullopt;
    }
    const Entries::iterator entry = found.value();
    List &list = entry->list;
    // A bound earlier than the read's (the clock went back) may take in rows the read left out.
    if (list.version != version || cutoff < list.cutoff) {
        remove(entry);
        return std::nullopt;
    }
    m_entries.splice(m_entries.begin(), m_entries, entry);
    // Rows are ordered by their time, so the later bound drops a prefix; the list keeps what is
    // left, and later reads share it again.
    const auto first = std::upper_bound(list.created.cbegin(), list.created.cend(), cutoff);
    const qsizetype dropped = first - list.created.cbegin();
    if (dropped > 0) {
        list.messages = list.messages.mid(dropped);
        list.created = list.created.mid(dropped);
    }
    list.cutoff = cutoff;
    return list.messages;
}

void DecodedMessageCache::insert(List list)
{
    if (const auto held = m_index.constFind(Key{list.spaceID, list.threadID}); held != m_index.cend()) {
        remove(held.value());
    }
    const qint64 bytes = estimatedBytes(list);
    if (bytes > m_byteLimit) {
        return;
    }
    while (m_bytes + bytes > m_byteLimit) {
        remove(std::prev(m_entries.end()));
    }
    Key key{list.spaceID, list.threadID};
    m_entries.push_front(Entry{std::move(list), bytes});
    m_index.insert(std::move(key), m_entries.begin());
    m_bytes += bytes;
}

void DecodedMessageCache::clear()
{
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
}

void DecodedMessageCache::remove(Entries::iterator entry)
{
    m_index.remove(Key{entry->list.spaceID, entry->list.threadID});
    m_bytes -= entry->bytes;
    m_entries.erase(entry);
}

} // namespace orvane
