/*
 * Keeps messages in a hash by id and stamps each put with a growing counter, which lets applyLimit
 * find the oldest entries although the hash has no order. replaceMessage leaves the stamp alone,
 * so a changed message doesn't look newer. put doesn't trim; the size is bounded only when
 * applyLimit is called.
 */
#include "Store/TransientHistory.h"

#include <algorithm>
#include <vector>

namespace orvane {

const TransientMessage *TransientHistory::find(const QString &id) const
{
    const auto found = m_entries.constFind(id);
    // Points into the hash, so the result is good only until the entries next change.
    return found == m_entries.cend() ? nullptr : &*found;
}

void TransientHistory::put(const ChatMessage &message, qint64 accessGeneration)
{
    ++m_receivedOrder;
    m_entries.insert(message.id, TransientMessage{message, accessGeneration, m_receivedOrder});
}

void TransientHistory::remove(const QString &id)
{
    m_entries.remove(id);
}

void TransientHistory::replaceMessage(const ChatMessage &message)
{
    const auto found = m_entries.find(message.id);
    if (found != m_entries.end()) {
        found->message = message;
    }
}

void TransientHistory::removeSpace(const QString &spaceID)
{
    m_entries.removeIf([&](const auto &entry) { return entry.value().message.spaceID == spaceID; });
}

void TransientHistory::clear()
{
    m_entries.clear();
    m_receivedOrder = 0;
}

void TransientHistory::applyLimit(qsizetype limit)
{
    if (m_entries.size() <= limit) {
        return;
    }
    std::vector<std::pair<quint64, QString>> byAge;
    byAge.reserve(std::size_t(m_entries.size()));
    for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry) {
        byAge.emplace_back(entry->receivedOrder, entry.key());
    }
    // With stamps 1, 4, 6, 7, 9 and a limit of 3, excess is 2 and nth_element moves 1 and 4 to the
    // front, cheaper than a full sort. Needs a limit of 0 or more; at 0 every entry goes.
    const auto excess = std::ptrdiff_t(m_entries.size() - limit);
    std::nth_element(byAge.begin(), byAge.begin() + excess, byAge.end());
    for (auto entry = byAge.cbegin(); entry != byAge.cbegin() + excess; ++entry) {
        m_entries.remove(entry->second);
    }
}

QList<ChatMessage> TransientHistory::candidates(const QString &spaceID, const std::optional<QString> &threadID,
                                                qint64 accessGeneration) const
{
    QList<ChatMessage> result;
    // Hash order, not time order: a caller that needs a sequence must sort.
    for (const TransientMessage &entry : m_entries) {
        if (entry.accessGeneration != accessGeneration || entry.message.spaceID != spaceID) {
            continue;
        }
        if (threadID && entry.message.threadID != threadID) {
            continue;
        }
        result.append(entry.message);
    }
    return result;
}

} // namespace orvane
