#include "Store/CacheDatabase.h"

#include "Store/MessageSearch.h"
#include "Store/SqliteError.h"

namespace orvane {

QList<ChatMessage> CacheDatabase::search(const SearchFilter &filter, Timestamp now)
{
    return read([&](SqliteConnection &db) { return MessageSearch::run(db, filter, now, limits()); });
}

void CacheDatabase::readAheadForSearch(Timestamp now) noexcept
{
    try {
        read([&](SqliteConnection &db) { MessageSearch::readAhead(db, now, limits()); });
    } catch (const SqliteError &) {
        // A closed, locked or damaged file: the next operation reports it.
    } catch (const StorageError &) {
        // Destroyed: so is every later operation.
    }
}

} // namespace orvane
