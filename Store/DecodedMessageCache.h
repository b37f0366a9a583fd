#pragma once

#include "Chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>
#include <optional>

namespace orvane {

// The message lists of conversations and threads that the cache decoded last, so that reading a
// place again decodes nothing: a conversation of 40,000 messages takes far longer than a frame to
// decode. A list is reused only while what it was read from is unchanged, which its version
// tells. At most `byteLimit` bytes are held, by an estimate from the stored JSON; the least
// recently used lists go first. Not thread-safe: the cache's own executor uses it.
class DecodedMessageCache final {
public:
    // What a list was read under. Every committed change of the space's rows gives the space a
    // version it never had, and a commit by another connection to the file changes `file`.
    struct Version {
        qint64 space = 0;
        qint64 file = 0;

        friend bool operator==(const Version &, const Version &) = default;
    };

    // The stored rows of one place, as one read decoded them.
    struct List {
        QString spaceID;
        std::optional<QString> threadID;
        Version version;
        // The read's bound, seconds since 1970: every row created after it, none at or before it.
        double cutoff = 0;
        // Oldest first, ties by id.
        QList<ChatMessage> messages;
        // The created column of each row, for later, higher bounds.
        QList<double> created;
        // The stored JSON's size.
        qint64 encodedBytes = 0;
    };

    explicit DecodedMessageCache(qint64 byteLimit);

    // The messages of the place created after `cutoff`, from a list read under `version` with a
    // bound no later than `cutoff`; nullopt when no such list is held.
    [[nodiscard]] std::optional<QList<ChatMessage>> find(const QString &spaceID, const std::optional<QString> &threadID,
                                                         Version version, double cutoff);
    // Replaces the place's list; a list larger than the limit is not kept.
    void insert(List list);
    void clear();

    // The estimate of what the held lists take.
    [[nodiscard]] qint64 bytes() const { return m_bytes; }

private:
    struct Key {
        QString spaceID;
        std::optional<QString> threadID;

        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed) noexcept
        {
            return qHashMulti(seed, key.spaceID, key.threadID.has_value(), key.threadID.value_or(QString()));
        }
    };

    struct Entry {
        List list;
        qint64 bytes = 0;
    };
    using Entries = std::list<Entry>;

    void remove(Entries::iterator entry);

    const qint64 m_byteLimit;
    // Most recently used first.
    Entries m_entries;
    QHash<Key, Entries::iterator> m_index;
    qint64 m_bytes = 0;
};

} // namespace orvane
