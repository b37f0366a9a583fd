// Toggling the user's own reactions and loading who reacted. Nothing changes optimistically: the
// reactions shown change only when the server's copy of the message arrives.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"
#include "Platform/Clock.h"
#include "Platform/Text.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>

namespace orvane {

namespace {

struct ToggleRun {
    QPointer<AppModel> model;
    qint64 session = 0;
    std::shared_ptr<ChatService> service;
    std::shared_ptr<EncryptedRepository> cache;
    QString emoji;
    ChatMessage message;

    [[nodiscard]] bool current() const { return model && model->isCurrent(session, cache); }
};

// Sends the toggle and returns the server's copy of the message, or nothing once the session
// moved on. Throws the back end's and the cache's errors.
QCoro::Task<std::optional<ChatMessage>> sendToggle(const ToggleRun &run) {
    const qint64 generation = co_await run.cache->accessGeneration(run.message.spaceID);
    // Google decides by what the server knows now; other back ends by the copy the view showed.
    QList<MessageReaction> decisive = run.message.reactions;
    if (GoogleCapabilities *google = run.service->googleExtensions())
        decisive = co_await google->ownReactions(run.message.id, CancelToken::none());
    if (!run.current())
        co_return std::nullopt;

    const auto own = std::find_if(decisive.cbegin(), decisive.cend(), [&](const MessageReaction &reaction) {
        return text::canonicallyEqual(reaction.emoji, run.emoji);
    });
    if (own != decisive.cend() && own->ownReactionName)
        co_await run.service->removeReaction(*own->ownReactionName, CancelToken::none());
    else
        co_await run.service->react(run.message.id, run.emoji, CancelToken::none());
    if (!run.current())
        co_return std::nullopt;

    const ChatMessage fresh = co_await run.service->message(run.message.id, CancelToken::none());
    if (!run.current())
        co_return std::nullopt;
    // The generation read before sending: a conversation whose access changed meanwhile refuses it.
    QList<ChatMessage> toStore{fresh};
    QHash<QString, qint64> generations{{run.message.spaceID, generation}};
    co_await run.cache->storeMessages(std::move(toStore), std::move(generations));
    if (!run.current())
        co_return std::nullopt;
    co_return fresh;
}

} // namespace

QCoro::Task<void> AppModel::toggleReaction(QString emoji, ChatMessage message) {
    if (message.delivery != ChatMessage::Delivery::confirmed || message.isDeleted || !service || !repository)
        co_return;
    if (m_reactingMessageIDs.contains(message.id))
        co_return;
    editReactingMessageIDs([&](QSet<QString> &ids) { ids.insert(message.id); });
    const ToggleRun run{QPointer<AppModel>(this), sessionVersion, service, repository, std::move(emoji), message};
    reactionDetails->invalidate(message.id, std::nullopt);

    std::optional<ChatMessage> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await sendToggle(run);
    } catch (...) {
        failure = std::current_exception();
    }
    const QPointer<AppModel> model = run.model;
    if (!model)
        co_return;
    if (failure && run.current())
        model->setIssue(errors::userFacingDescription(failure));
    if (fresh) {
        if (model->m_selectedID == fresh->spaceID)
            model->setMessages(mergeMessages(model->m_messages, {*fresh}));
        QList<ChatMessage> threadMessages = model->m_threadMessages;
        std::replace_if(threadMessages.begin(), threadMessages.end(),
                        [&](const ChatMessage &listed) { return listed.id == fresh->id; }, *fresh);
        model->setThreadMessages(std::move(threadMessages));
        if (model->m_thread && model->m_thread->id == fresh->id)
            model->setThread(*fresh);
        // Views holding the old revision token reload who reacted.
        model->reactionDetails->invalidate(message.id, std::nullopt);
    }
    model->endReaction(message.id);
}

void AppModel::endReaction(const QString &messageID) {
    if (m_reactingMessageIDs.contains(messageID))
        editReactingMessageIDs([&](QSet<QString> &ids) { ids.remove(messageID); });
}

QCoro::Task<Page<ReactionParticipant>> AppModel::reactionParticipants(ChatMessage message, QString emoji,
                                                                     std::optional<QString> cursor,
                                                                     CancelToken token) {
    if (!service || !repository || !m_account)
        throw ChatError::authentication();
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 session = sessionVersion;
    const QPointer<AppModel> model(this);
    // Read only after stale() found the model alive: the clock may go with it.
    Clock &clock = *m_environment.clock;
    const auto stale = [&] {
        token.throwIfCancelled();
        if (!model || !model->isCurrent(session, cache))
            throw CancellationError();
    };

    const qint64 generation = co_await cache->accessGeneration(message.spaceID);
    stale();
    const bool leased = co_await cache->hasValidLease(message.spaceID, clock.wallNow());
    stale();
    if (!leased) {
        // Only what is held: a new version of this very message would rebuild the view that asked,
        // which would ask again, and again.
        model->reactionDetails->dropHeldPages(message.spaceID);
        throw ChatError::unsupported(QStringLiteral("Refresh this conversation to see who reacted."));
    }

    // A named loader: GCC 12 destroys a lambda's captures twice when the lambda is a temporary of
    // the co_await expression, and the service's last reference would go with them.
    ReactionDetailsStore::Loader load = [backEnd, id = message.id, emoji, cursor](CancelToken loadToken) {
        return backEnd->reactionParticipants(id, emoji, cursor, loadToken);
    };
    Page<ReactionParticipant> page = co_await model->reactionDetails->page(message.id, emoji, cursor, std::move(load));

    const qint64 generationAfter = co_await cache->accessGeneration(message.spaceID);
    stale();
    const bool leasedAfter = co_await cache->hasValidLease(message.spaceID, clock.wallNow());
    stale();
    if (generationAfter != generation || !leasedAfter)
        throw CancellationError();
    co_return page;
}

} // namespace orvane
