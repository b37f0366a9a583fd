#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Conversations/ConversationMerge.h"
#include "App/AppModel/Conversations/ConversationPositions.h"
#include "Chat/ChatService.h"
#include "Platform/AsyncSleep.h"
#include "Platform/BackgroundWork.h"
#include "Platform/TaskHandle.h"
#include "Store/EncryptedRepository.h"

#include <QStringList>

#include <qcoro/qcorofuture.h>

namespace orvane {

namespace {

QStringList idsIn(const QString &joined) {
    return joined.split(u'|', Qt::SkipEmptyParts);
}

QSet<QString> idSetIn(const QString &joined) {
    const QStringList ids = idsIn(joined);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// Runs detached, from the next turn of the event loop: later toggles start saves of their own
// and cancel none.
QCoro::Task<void> saveToggledList(QPointer<AppModel> model, qint64 session,
                                  std::shared_ptr<EncryptedRepository> repository, QList<Conversation> list) {
    co_await yieldOnce();
    if (!model || !repository || !model->isCurrent(session, repository))
        co_return;
    try {
        co_await repository->saveConversations(std::move(list));
    } catch (...) {
        // The mark stays in memory and in the settings; the next save of the list carries it.
    }
}

} // namespace

bool AppModel::effectiveUnread(const Conversation &conversation) const {
    return orvane::effectiveUnread(conversation, locallyReadThrough);
}

// The lists are taken by value so that a caller's temporary is changed in place: copying
// 100,000 records costs more than the merge itself.
void AppModel::mergeCachedConversations(QList<Conversation> cached, const QHash<QString, Timestamp> &readMarks) {
    locallyReadThrough = readMarks;
    persistedReadThrough = readMarks;
    pendingUnreadValidation.clear();
    for (Conversation &conversation : cached) {
        conversation.unread = effectiveUnread(conversation);
        // Shown as read until the server confirms it is unread.
        if (!m_isDemo && conversation.unread) {
            pendingUnreadValidation.insert(conversation.id);
            conversation.unread = false;
        }
    }
    setConversations(std::move(cached));
}

QList<Conversation> AppModel::applyConversationList(QList<Conversation> fetched) {
    QList<Conversation> applied;
    const QSet<QString> unlisted = idSetIn(m_unlistedCreated);
    if (!unlisted.isEmpty()) {
        QSet<QString> listed;
        for (const Conversation &conversation : fetched) {
            if (unlisted.contains(conversation.id))
                listed.insert(conversation.id);
        }
        // Once the server lists every one of them, no held conversation is kept.
        if (listed.size() < unlisted.size()) {
            for (const Conversation &conversation : std::as_const(m_conversations)) {
                if (unlisted.contains(conversation.id) && !listed.contains(conversation.id))
                    applied.append(conversation);
            }
        }
    }
    QStringList keptIDs;
    keptIDs.reserve(applied.size());
    for (const Conversation &conversation : applied)
        keptIDs.append(conversation.id);
    setUnlistedCreated(keptIDs.join(u'|'));
    if (applied.isEmpty())
        return fetched;
    applied.append(std::move(fetched));
    return applied;
}

QList<Conversation> AppModel::mergeConversations(QList<Conversation> incoming,
                                                 const QList<Conversation> &additional) const {
    return mergedConversations(std::move(incoming), conversationMergeInputs(additional));
}

Conversation AppModel::mergedConversation(Conversation incoming, const Conversation *held) const {
    return orvane::mergedConversation(std::move(incoming), held, conversationMergeInputs());
}

QCoro::Task<std::optional<MergedConversations>>
AppModel::mergeConversationsInBackground(QPointer<AppModel> model, qint64 session,
                                         std::shared_ptr<EncryptedRepository> cache, QList<Conversation> incoming,
                                         QList<Conversation> additional) {
    MergedConversations merged{{}, model->conversationMergeInputs(additional)};
    // The work hands its copy of the list to the merge, so that once the merge is done the
    // caller's list is no longer shared and grows without being copied. The merged list comes back
    // through a holder rather than as the work's result, which the future keeps a share of until
    // after this resumes: merging again over a shared list would copy it first.
    const auto result = std::make_shared<QList<Conversation>>();
    auto merge = [incoming, inputs = merged.inputs, result]() mutable {
        *result = mergedConversations(std::move(incoming), inputs);
    };
    co_await inBackground(std::move(merge));
    merged.list = std::move(*result);
    if (!model || !model->isCurrent(session, cache))
        co_return std::nullopt;
    if (ConversationMergeInputs now = model->conversationMergeInputs(additional); !now.isSharedWith(merged.inputs)) {
        // Over the first merge's list, so that two merged copies of a long list are never held at once.
        mergeConversationsOver(merged.list, incoming, now);
        merged.inputs = std::move(now);
    }
    // The caller resumes before this frame is gone and may grow its list at once: sharing it
    // then would copy every conversation. Freeing the last reference to a long list takes a frame.
    if (incoming.isDetached())
        releaseInBackground(std::move(incoming));
    else
        incoming = QList<Conversation>();
    co_return merged;
}

void AppModel::editConversation(qsizetype position, const std::function<void(Conversation &)> &edit) {
    conversationPositions->keepAcross([&] {
        conversationEdits.editingOne(position, [&] {
            editConversations([&](QList<Conversation> &list) { conversationListLoans.edit(list, position, edit); });
        });
    });
}

ConversationMergeInputs AppModel::conversationMergeInputs(const QList<Conversation> &additional) const {
    return {m_conversations, additional, service && service->googleExtensions(), m_favorites, locallyReadThrough};
}

void AppModel::rememberUnlistedConversation(const QString &conversationID) {
    if (idsIn(m_unlistedCreated).contains(conversationID))
        return;
    setUnlistedCreated(m_unlistedCreated.isEmpty() ? conversationID
                                                   : m_unlistedCreated + QLatin1Char('|') + conversationID);
}

// The setting is shared by every account and the demo: ids this list does not hold belong to
// another workspace and keep their place after the listed favourites.
void AppModel::toggleFavorite(const QString &conversationID) {
    const auto found = std::find_if(m_conversations.cbegin(), m_conversations.cend(),
                                    [&](const Conversation &conversation) { return conversation.id == conversationID; });
    if (found == m_conversations.cend())
        return;
    const qsizetype index = found - m_conversations.cbegin();
    editConversation(index, [](Conversation &toggled) { toggled.favorite = !toggled.favorite; });

    const QStringList stored = idsIn(m_favorites);
    QStringList favorites;
    for (const Conversation &conversation : std::as_const(m_conversations)) {
        if (conversation.favorite)
            favorites.append(conversation.id);
    }
    // Most stored ids are the listed favourites and the toggled one: only ids left after those
    // are looked for through the whole list.
    QSet<QString> notListed(stored.cbegin(), stored.cend());
    for (const QString &id : std::as_const(favorites))
        notListed.remove(id);
    notListed.remove(conversationID);
    for (auto conversation = m_conversations.cbegin(); !notListed.isEmpty() && conversation != m_conversations.cend();
         ++conversation)
        notListed.remove(conversation->id);
    for (const QString &id : stored) {
        if (notListed.remove(id))
            favorites.append(id);
    }
    setFavorites(favorites.join(u'|'));

    // Started as a background task, so that whoever waits for the model's tasks waits for it too.
    TaskHandle::start([model = QPointer<AppModel>(this), session = sessionVersion, repository = repository,
                       list = m_conversations](CancelToken) { return saveToggledList(model, session, repository, list); })
        .detach();
}

} // namespace orvane
