/*
 * Loads and saves conversations, local read markers and relay cursors through jobs on the cache
 * database. The savers await their job although they return nothing, so a caller that awaits them
 * continues after the write has run. The readers pass on what the job returned.
 */
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<QList<Conversation>> EncryptedRepository::conversations()
{
    auto job = [](CacheDatabase &database) { return database.conversations(); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::saveConversations(QList<Conversation> conversations)
{
    // The list is captured by value; Qt's implicit sharing makes that a reference count, not a
    // copy of the conversations.
    auto job = [conversations](CacheDatabase &database) { database.saveConversations(conversations); };
    co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::recordLocalRead(QString spaceID, Timestamp through)
{
    auto job = [spaceID, through](CacheDatabase &database) { database.recordLocalRead(spaceID, through); };
    co_await perform(std::move(job));
}

QCoro::Task<QHash<QString, Timestamp>> EncryptedRepository::localReadMarkers()
{
    auto job = [](CacheDatabase &database) { return database.localReadMarkers(); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<qint64> EncryptedRepository::relayCursor(QString key)
{
    auto job = [key](CacheDatabase &database) { return database.relayCursor(key); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::saveRelayCursor(qint64 cursor, QString key)
{
    auto job = [cursor, key](CacheDatabase &database) { database.saveRelayCursor(cursor, key); };
    co_await perform(std::move(job));
}

} // namespace orvane
