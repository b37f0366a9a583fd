#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace orvane {

class EncryptedRepository;

// What the history loads share when the server refuses a conversation.
namespace historyaccess {

// The generation map of one conversation, as a page is stored under it.
[[nodiscard]] QHash<QString, qint64> oneGeneration(const QString &conversationID, qint64 generation);

// Whether the server refused the conversation: ChatError::permission or ChatError::missing.
[[nodiscard]] bool isRefusal(const std::exception_ptr &error);

// Revokes and forgets a refused conversation's cached access, unless its access generation moved
// on since `generation` was read (or cannot be read): access already changed then, and nothing
// is done. Failures of the revocation and the forgetting are ignored. True when it revoked.
QCoro::Task<bool> revokeRefusedConversation(std::shared_ptr<EncryptedRepository> cache, QString conversationID,
                                            qint64 generation);

} // namespace historyaccess

} // namespace orvane
