/*
 * Reads, records, updates, deletes and recovers send intents, one database job to a call. A job
 * owns a copy of its intent, so later changes to the caller's object do not reach it. Separate
 * calls are separate jobs: nothing here ties two of them into one step.
 */
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<QList<SendIntent>> EncryptedRepository::sendIntents()
{
    auto job = [](CacheDatabase &database) { return database.sendIntents(); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::recordSendIntent(SendIntent intent)
{
    // The right-hand now() is called while the lambda is built; inside the lambda, `now` is that
    // fixed value.
    auto job = [intent, now = now()](CacheDatabase &database) { database.recordSendIntent(intent, now); };
    co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::recordSendIntentFingerprint(SendIntent intent)
{
    auto job = [intent](CacheDatabase &database) { database.recordSendIntentFingerprint(intent); };
    co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::updateSendIntent(SendIntent intent)
{
    auto job = [intent](CacheDatabase &database) { database.updateSendIntent(intent); };
    co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::deleteSendIntent(SendIntent intent)
{
    auto job = [intent](CacheDatabase &database) { database.deleteSendIntent(intent); };
    co_await perform(std::move(job));
}

QCoro::Task<ChatDraft> EncryptedRepository::recoverSendIntent(SendIntent intent)
{
    auto job = [intent, now = now()](CacheDatabase &database) { return database.recoverSendIntent(intent, now); };
    co_return co_await perform(std::move(job));
}

} // namespace orvane
