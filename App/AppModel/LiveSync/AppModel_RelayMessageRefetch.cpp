// Fetching again every message a relay batch names as new or changed: stored under the access
// generation read before the fetch, its conversation brought up to date, new ones kept for alerts.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>

namespace orvane {

namespace {

// Fetches the changed messages of a batch one by one and carries each into the cache, its
// conversation and, if it qualifies, the list of messages to notify about. Each name passes
// through the same steps: access generation, fetch, lease check, store, conversation update. A
// failure goes to accessLossIn, which either ends the batch or lets the loop go on after any
// cleanup. Names need at least two pieces, as spaceOf reads them unchecked; classification builds
// them as "spaces/A/messages/B".
QString spaceOf(const QString &messageID) {
    const QStringList pieces = messageID.split(u'/', Qt::SkipEmptyParts);
    return pieces.at(0) + u'/' + pieces.at(1);
}

} // namespace

QCoro::Task<void> AppModel::refetchChangedMessages(RelayBatchRun &run) {
    for (const QString &name : std::as_const(run.changedMessages)) {
        if (!run.deletedMessages.contains(name))
            run.messagesToFetch.append(name);
    }
    // A set has no dependable order; sorting fixes one and puts the messages of a space next to
    // each other.
    std::sort(run.messagesToFetch.begin(), run.messagesToFetch.end());

    for (const QString &name : std::as_const(run.messagesToFetch)) {
        run.requireCurrent();
        const QString spaceID = spaceOf(name);
        if (!run.model->containsConversation(spaceID))
            continue;
        // Must be read before the fetch: a value read afterwards could already reflect an access
        // change made during the request, and the lease check would not notice it.
        const qint64 generation = co_await run.repository->accessGeneration(spaceID);
        run.requireCurrent();
        run.model->reactionDetails->invalidate(name, std::nullopt);

        // The failure is kept and handled after the try block because C++ does not allow co_await
        // inside a catch handler.
        std::exception_ptr failure;
        try {
            const ChatMessage message = co_await run.service->message(name, CancelToken::none());
            run.requireCurrent();
            const Timestamp now = run.model->m_environment.clock->wallNow();
            co_await run.repository->validateLease(spaceID, generation, now);
            QList<ChatMessage> stored{message};
            QHash<QString, qint64> generations{{spaceID, generation}};
            co_await run.repository->storeMessages(std::move(stored), std::move(generations));
            run.requireCurrent();
            run.refreshedSpaces.insert(spaceID);
            co_await updateConversationForMessage(run, spaceID, name, message);
            if (run.model->isRelayAlertCandidate(run, name, message)) {
                // The candidate test has just found this conversation and nothing waits in
                // between, so the position exists. The copy taken here already carries the updated
                // activity and unread mark.
                const qsizetype position = *run.model->conversationPosition(spaceID);
                run.incomingMessages.append({message, run.model->m_conversations.at(position)});
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;

        const std::optional<ChatError::Case> lost = run.accessLossIn(failure, spaceID);
        if (lost == ChatError::Case::permission) {
            co_await run.repository->forgetConversation(spaceID);
            run.requireCurrent();
            run.model->dropConversationContent(spaceID);
            // Keeps the follow-up from reloading the selection from a cache that has just
            // forgotten this space.
            run.refreshedSpaces.remove(spaceID);
        } else if (lost == ChatError::Case::missing) {
            co_await run.repository->deleteMessage(name);
            run.requireCurrent();
            run.model->applyDeletedMessages(name);
        }
    }
}

QCoro::Task<void> AppModel::updateConversationForMessage(RelayBatchRun &run, QString spaceID, QString name,
                                                         ChatMessage message) {
    AppModel &model = *run.model;
    const std::optional<qsizetype> position = model.conversationPosition(spaceID);
    if (!position || message.isThreadReply || message.isDeleted)
        co_return;
    const Timestamp readThrough = model.locallyReadThrough.value(spaceID, Timestamp::distantPast());
    const bool created = run.createdMessageNames.contains(name);
    Conversation updated;
    model.editConversation(*position, [&](Conversation &conversation) {
        const Timestamp previousActivity = conversation.lastActivity;
        if (message.createdAt >= previousActivity)
            conversation.lastActivity = message.createdAt;
        if (message.createdAt >= conversation.newestRootAt.value_or(Timestamp::distantPast()))
            conversation.newestRootAt = message.createdAt;
        // With previous activity at 100, an edit of a message created at 90 leaves the mark alone,
        // but a created event for it sets the mark if reading had reached 80, and not if it had
        // reached 95.
        if (!message.isOwn && (created || message.createdAt > previousActivity) && message.createdAt > readThrough)
            conversation.unread = true;
        updated = conversation;
    });
    QList<Conversation> saved{updated};
    co_await run.repository->saveConversations(std::move(saved));
    run.requireCurrent();
}

// Edits, messages older than relayStartedAt and whole batches with a gap raise no alert.
bool AppModel::isRelayAlertCandidate(const RelayBatchRun &run, const QString &name, const ChatMessage &message) const {
    return m_notificationsEnabled && !run.batch.gap && message.createdAt >= relayStartedAt
           && run.createdMessageNames.contains(name) && run.google && containsConversation(spaceOf(name));
}

} // namespace orvane
