#include "Store/CacheDatabase.h"

#include "Store/MessageSearch.h"

namespace orvane {

QList<ChatMessage> CacheDatabase::search(const SearchFilter &filter, Timestamp now)
{
    return read([&](SqliteConnection &db) { return MessageSearch::run(db, filter, now, limits()); });
}

} // namespace orvane
