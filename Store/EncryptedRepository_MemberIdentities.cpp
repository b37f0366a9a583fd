/*
 * Hands a set of member identities to the cache database as one job, with copies of all arguments
 * and the time at which the job was built, not the time at which it runs.
 */
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> EncryptedRepository::applyMemberIdentities(QList<ChatMember> members, QString spaceID,
                                                             qint64 generation, std::optional<QStringList> messageIDs,
                                                             std::optional<QList<ChatMember>> avatarMembers)
{
    auto job = [members, spaceID, generation, messageIDs, avatarMembers, now = now()](CacheDatabase &database) {
        database.applyMemberIdentities(members, spaceID, generation, messageIDs, avatarMembers, now);
    };
    co_await perform(std::move(job));
}

} // namespace orvane
