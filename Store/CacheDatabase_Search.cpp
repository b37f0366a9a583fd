#include "Store/CacheDatabase.h"

#include "Store/MessageSearch.h"

namespace orvane {

QList<ChatMessage> CacheDatabase::search(const SearchFilter &filter)
{
    const Timestamp at = now();
    return read([&](SqliteConnection &db) { return MessageSearch::run(db, filter, at, limits()); });
}

} // namespace orvane
