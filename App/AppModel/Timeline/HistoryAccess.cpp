/*
 * Sorts load failures into refusals and the rest, and removes a refused conversation from the
 * cache. A caller reads the access generation before its request and passes it back here, which
 * ties the removal to the access that was refused.
 */
#include "App/AppModel/Timeline/HistoryAccess.h"

#include "Chat/ChatError.h"
#include "Store/EncryptedRepository.h"

#include <optional>

namespace orvane::historyaccess {

QHash<QString, qint64> oneGeneration(const QString &conversationID, qint64 generation) {
    QHash<QString, qint64> generations;
    generations.insert(conversationID, generation);
    return generations;
}

// Rethrowing is the way to look inside an `exception_ptr`; `error` must not be null.
bool isRefusal(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChatError &chatError) {
        return chatError.errorCase() == ChatError::Case::permission ||
               chatError.errorCase() == ChatError::Case::missing;
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> revokeRefusedConversation(std::shared_ptr<EncryptedRepository> cache, QString conversationID,
                                            qint64 generation) {
    std::optional<qint64> current;
    try {
        current = co_await cache->accessGeneration(conversationID);
    } catch (...) {
    }
    // An unreadable generation leaves `current` empty, which never equals a number.
    if (current != generation)
        co_return false;
    try {
        co_await cache->revokeAccess(conversationID);
    } catch (...) {
    }
    // Tried separately, so a failed revocation doesn't keep the content from being forgotten.
    try {
        co_await cache->forgetConversation(conversationID);
    } catch (...) {
    }
    co_return true;
}

} // namespace orvane::historyaccess
