#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/SearchFilter.h"
#include "Platform/Timestamp.h"
#include "Store/CacheLimits.h"
#include "Store/SqliteValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

class SqliteConnection;

// The local message search over the messages and their full-text index: how many messages match
// the text decides between walking the newest messages through the filters' index and starting
// from the matches.
class MessageSearch final {
public:
    MessageSearch() = delete;

    // The most messages one search returns.
    static constexpr qsizetype resultLimit = 500;

    // The full-text query of a search text: every word (split at white space and NUL) becomes a quoted
    // string with its own double quotes doubled, the strings joined with " AND ", so that no text
    // can bring in an operator, a column filter or a syntax error. Words in which the index's
    // tokenizer finds no token are left out. Empty when no word is left.
    [[nodiscard]] static QString fullTextQuery(SqliteConnection &db, const QString &text);

    // Inside a read block: the newest matches of spaces whose lease is valid at `now`, created
    // within the retention age, newest first and equal times by id.
    [[nodiscard]] static QList<ChatMessage> run(SqliteConnection &db, const SearchFilter &filter, Timestamp now,
                                                const CacheLimits &limits);

    // Inside a read block: reads from the file what a first search would otherwise wait for (the
    // newest messages and their entries in the time index, the full-text index's structure) and
    // prepares its statements. Changes no result.
    static void readAhead(SqliteConnection &db, Timestamp now, const CacheLimits &limits);

private:
    // The result from the first rows that `walk` (the FROM and WHERE clauses of a walk of an
    // index) gives newest first, or nullopt when they hold too few matches.
    [[nodiscard]] static std::optional<QList<ChatMessage>> newestAmongFirstWalked(SqliteConnection &db,
                                                                                 const QString &query,
                                                                                 const QString &walk,
                                                                                 const QList<SqliteValue> &arguments,
                                                                                 const CacheLimits &limits);
    // The rows of `walked` whose text matches `query`, in the walked order.
    [[nodiscard]] static QList<qint64> matchingRows(SqliteConnection &db, const QString &query,
                                                    const QList<qint64> &walked);
    // The stored messages of the given rows, in their order.
    [[nodiscard]] static QList<ChatMessage> valuesOf(SqliteConnection &db, const QList<qint64> &rowids);

    // Slices of the walked index tried before the full walk.
    static constexpr int maximumSlices = 4;
    // A slice of at most this many rows, or whose rows lie further apart on average than the gap,
    // is tested row by row rather than by the range of its row ids.
    static constexpr qsizetype rowByRowLimit = 64;
    static constexpr qint64 rowByRowGap = 150;
};

} // namespace orvane
