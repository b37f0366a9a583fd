// Reconciling the conversation list with the server, deciding when live events call for that, and
// creating conversations. The refresh and the creation may interleave with other list changes at
// every await: nothing computed before an await is assigned after it, unless everything it was
// computed from is unchanged.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "App/AppModel/Conversations/ConversationMerge.h"
#include "App/AppModel/Conversations/FetchedPages.h"
#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Google/GoogleChatService.h"
#include "Platform/BackgroundWork.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

#include <qcoro/qcorofuture.h>

#include <memory>

namespace orvane {

namespace {

ChatError repeatedConversationPage() {
    return ChatError::invalidInput(QStringLiteral("Repeated conversation page"));
}

QString createdButNotCached() {
    return QStringLiteral("The conversation was created, but its local cache could not be saved. Refresh to recover it.");
}

// The fetched list against the held one, worked out away from the main thread: reading 100,000
// ids twice takes longer than a frame.
struct ListComparison {
    ListComparison(QList<Conversation> listed, const QList<Conversation> &held) : listed(std::move(listed)) {
        for (const Conversation &conversation : held) {
            if (surviving.lastPosition(conversation.id) < 0)
                vanished.append(conversation.id);
        }
    }

    const QList<Conversation> listed;
    const ConversationIndex surviving{listed};
    // The held conversations' ids that the server no longer lists, in the held order.
    QStringList vanished;
};

} // namespace

QCoro::Task<void> AppModel::refreshConversationList(std::shared_ptr<EncryptedRepository> cache, qint64 session) {
    if (!service)
        throw ChatError::authentication();
    const std::shared_ptr<ChatService> backEnd = service;
    const QPointer<AppModel> model(this);
    const auto requireCurrent = [&] {
        if (!model || !model->isCurrent(session, cache))
            throw CancellationError();
    };

    QList<Conversation> fetched;
    QSet<QString> seenTokens;
    std::optional<QString> pageToken;
    for (;;) {
        Page<Conversation> page;
        try {
            page = co_await backEnd->conversations(pageToken, CancelToken::none());
        } catch (const ChatError &error) {
            // The Google client notices a repeated cursor itself; the text is the same either way.
            if (error == GoogleChatService::repeatedPageCursor())
                throw repeatedConversationPage();
            throw;
        }
        requireCurrent();
        co_await appendFetchedPage(fetched, model->qaFiltered(page.values));
        requireCurrent();
        if (!page.nextPageToken)
            break;
        if (seenTokens.contains(*page.nextPageToken))
            throw repeatedConversationPage();
        seenTokens.insert(*page.nextPageToken);
        pageToken = page.nextPageToken;
    }

    const QList<Conversation> applied = model->applyConversationList(std::move(fetched));
    const QList<Conversation> previous = model->m_conversations;
    auto compare = [applied, previous] { return std::make_shared<const ListComparison>(applied, previous); };
    const std::shared_ptr<const ListComparison> comparison = co_await inBackground(std::move(compare));
    requireCurrent();

    for (const QString &id : comparison->vanished) {
        requireCurrent();
        co_await cache->forgetConversation(id);
        requireCurrent();
        model->dropConversationContent(id);
    }
    // The list stored is the merge of the moment it is handed to the cache.
    std::optional<MergedConversations> merged = co_await mergeConversationsInBackground(model, session, cache, applied);
    if (!merged)
        throw CancellationError();
    co_await cache->saveConversations(merged->list);
    requireCurrent();
    // Titles, activity and favourites may have changed during the save: then the stored list is
    // out of date and the merge is done again.
    if (model->conversationMergeInputs().isSharedWith(merged->inputs))
        model->setConversations(std::move(merged->list));
    else
        model->setConversations(model->mergeConversations(applied));
    model->lastReconciliation = model->m_environment.clock->wallNow();
    model->membersCache.clear();
    model->startMetadataSweep();
    model->resolveConversationNames();

    if (!model->m_selectedID || comparison->surviving.lastPosition(*model->m_selectedID) >= 0)
        co_return;
    QStringList previousIDs;
    previousIDs.reserve(previous.size());
    for (const Conversation &held : previous)
        previousIDs.append(held.id);
    QSet<QString> survivingIDs;
    for (const Conversation &listed : applied)
        survivingIDs.insert(listed.id);
    std::optional<QString> replacement;
    if (const qsizetype index = previousIDs.indexOf(*model->m_selectedID); index >= 0)
        replacement = nextSurvivingConversation(index, previousIDs, survivingIDs);
    if (!replacement && !model->m_conversations.isEmpty())
        replacement = model->m_conversations.constFirst().id;
    model->threadVersion = QUuid::createUuid();
    model->setThread(std::nullopt);
    model->setThreadMessages({});
    model->setMessages({});
    model->setMembers({});
    model->setSelectedID(std::nullopt);
    if (replacement)
        co_await model->selectConversation(*replacement);
    requireCurrent();
    model->setStatus(QStringLiteral("That conversation is no longer available"));
}

std::optional<QString> AppModel::nextSurvivingConversation(qsizetype index, const QStringList &previousIDs,
                                                           const QSet<QString> &surviving) {
    const qsizetype count = previousIDs.size();
    for (qsizetype step = 1; step < count; ++step) {
        const QString &id = previousIDs.at((index + step) % count);
        if (surviving.contains(id))
            return id;
    }
    return std::nullopt;
}

QCoro::Task<void> AppModel::createConversation(QList<ChatPerson> people) {
    if (!service || !repository)
        throw ChatError::authentication();
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 session = sessionVersion;
    const QPointer<AppModel> model(this);
    const auto current = [&] { return model && model->isCurrent(session, cache); };

    const Conversation created = co_await backEnd->createConversation(std::move(people), CancelToken::none());
    if (!current())
        throw CancellationError();
    // The server lists a new direct message or group only after its first message.
    model->rememberUnlistedConversation(created.id);
    if (!conversation(created.id, model->m_conversations))
        model->editConversations([&created](QList<Conversation> &list) { list.prepend(created); });
    bool saved = true;
    QList<Conversation> toSave{created};
    try {
        co_await cache->saveConversations(std::move(toSave));
    } catch (...) {
        saved = false;
    }
    if (!current())
        throw CancellationError();
    if (!saved)
        model->setIssue(createdButNotCached());
    model->setNewDMSheet(false);
    co_await model->selectConversation(created.id);
}

bool AppModel::eventNeedsReconciliation(const RelayEvent &event) const {
    if (event.type.contains(u".space.") || event.type.contains(u".subscription."))
        return true;
    if (!event.type.contains(u".membership."))
        return false;
    for (const QString &resourceName : event.resourceNames) {
        const QStringList pieces = resourceName.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() < 2)
            continue;
        if (!containsConversation(pieces.at(0) + u'/' + pieces.at(1)))
            return true;
    }
    return false;
}

double AppModel::relayLatency(const RelayEvent &event) const {
    return m_environment.clock->wallNow().secondsSince1970() - event.receivedAt / 1000.0;
}

bool AppModel::messageHasID(const ChatMessage &message, const std::pair<ChatMessage, QUuid> &root) {
    return message.id == root.first.id;
}

} // namespace orvane
