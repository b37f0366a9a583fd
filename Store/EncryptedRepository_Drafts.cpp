/*
 * Turns requests for drafts, meeting links and conversation snapshots into jobs on a
 * CacheDatabase. A method copies its arguments into a lambda, moves that into perform() and awaits
 * it; the readers hand the job's result back to their caller. The captures are by value, so a job
 * refers to nothing in the coroutine that built it.
 */
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<std::optional<ChatDraft>> EncryptedRepository::draft(ComposeTarget target)
{
    auto job = [target](CacheDatabase &database) { return database.draft(target); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::saveDraft(ChatDraft draft)
{
    auto job = [draft](CacheDatabase &database) { database.saveDraft(draft); };
    co_await perform(std::move(job));
}

QCoro::Task<std::optional<MeetingLink>> EncryptedRepository::meetingLink(ComposeTarget target)
{
    auto job = [target](CacheDatabase &database) { return database.meetingLink(target); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::saveMeetingLink(MeetingLink link, ComposeTarget target)
{
    auto job = [link, target](CacheDatabase &database) { database.saveMeetingLink(link, target); };
    co_await perform(std::move(job));
}

QCoro::Task<CachedConversationSnapshot> EncryptedRepository::snapshot(ComposeTarget target,
                                                                      std::optional<ChatDraft> leaving,
                                                                      std::optional<qsizetype> newestRows)
{
    // Comes before the snapshot job is even built, so the cancellation does not depend on when
    // that job runs.
    m_remainingMessagesRead.cancel();
    auto job = [target, leaving, newestRows, now = now()](CacheDatabase &database) {
        return database.snapshot(target, leaving, now, newestRows);
    };
    co_return co_await perform(std::move(job));
}

} // namespace orvane
