#pragma once

#include "Store/TransientMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// The in-memory history of messages older than the disk window, one entry per message id. A plain
// value: the cache changes a copy inside a write and installs it only after the commit.
class TransientHistory final {
public:
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] const QHash<QString, TransientMessage> &entries() const { return m_entries; }
    // The counter behind the last entry made; 0 before the first.
    [[nodiscard]] quint64 receivedOrder() const { return m_receivedOrder; }
    [[nodiscard]] const TransientMessage *find(const QString &id) const;

    // Makes or replaces the entry of the message's id; it becomes the most recent one.
    void put(const ChatMessage &message, qint64 accessGeneration);
    void remove(const QString &id);
    // Replaces the message of the entry under its id; the entry keeps its generation and its place
    // in the order. Without such an entry nothing happens.
    void replaceMessage(const ChatMessage &message);
    // Every entry of one space goes; the counter keeps running.
    void removeSpace(const QString &spaceID);
    // No entries, and the counter starts again from 0.
    void clear();
    // Removes the least recently made entries until at most `limit` remain.
    void applyLimit(qsizetype limit);

    // The messages of the entries of one space made under `accessGeneration`; with a thread id
    // only the messages of that thread.
    [[nodiscard]] QList<ChatMessage> candidates(const QString &spaceID, const std::optional<QString> &threadID,
                                                qint64 accessGeneration) const;

private:
    QHash<QString, TransientMessage> m_entries;
    quint64 m_receivedOrder = 0;
};

} // namespace orvane
