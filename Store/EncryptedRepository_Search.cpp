/*
 * Runs a message search as one job, judged at the time the job was built.
 */
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<QList<ChatMessage>> EncryptedRepository::search(SearchFilter filter)
{
    auto job = [filter, now = now()](CacheDatabase &database) { return database.search(filter, now); };
    co_return co_await perform(std::move(job));
}

} // namespace orvane
