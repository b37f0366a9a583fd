#pragma once

#include "App/AppModel/AppModel.h"
#include "Chat/ChatError.h"
#include "Chat/ChatMessage.h"
#include "Platform/CancelToken.h"
#include "Relay/RelayBatch.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace orvane {

class ChatService;
class EncryptedRepository;
class GoogleChatService;

// One relay batch being applied: what it started with and what its phases found. Made at the
// batch's start and dropped with it, so nothing of one batch reaches the next.
struct AppModel::RelayBatchRun {
    QPointer<AppModel> model;
    RelayBatch batch;
    std::shared_ptr<EncryptedRepository> repository;
    qint64 session = 0;
    // The back end when the batch began, used throughout even when the model's changes.
    std::shared_ptr<ChatService> service;
    // The same back end when it is the Google client: only its messages alert.
    std::shared_ptr<GoogleChatService> google;
    qint64 startSelectionVersion = 0;

    bool reconcileNow = false;
    bool needsReconciliation = false;
    QSet<QString> createdMessageNames;
    QSet<QString> changedMessages;
    QSet<QString> deletedMessages;
    // In the order the events named them, each once.
    QStringList accessChangedSpaces;
    // The open thread's root and thread version when an access change hit its conversation.
    QHash<QString, std::pair<ChatMessage, QUuid>> threadRevalidations;
    QSet<QString> refreshedSpaces;
    QSet<QString> failedRefreshSpaces;
    QStringList messagesToFetch;
    QList<IncomingMessage> incomingMessages;
    bool listRefreshNeeded = false;

    [[nodiscard]] bool isCurrent() const { return model && model->isCurrent(session, repository); }
    // The session guard: stale work ends here.
    void requireCurrent() const {
        if (!isCurrent())
            throw CancellationError();
    }
    // Sorts out a failed fetch for a space: what is not a chat error, a lost connection and a lost
    // sign-in end the batch; a refusal or a missing resource is returned for the phase to act on;
    // any other chat error marks the space for a later refresh and returns none.
    std::optional<ChatError::Case> accessLossIn(const std::exception_ptr &failure, const QString &spaceID);
};

} // namespace orvane
