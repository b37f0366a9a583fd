// Editing and deleting the user's own messages: the server first, then the cache, then every list
// that shows the message.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Chat/ChatService.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>

namespace orvane {

namespace {

// Both the message's own flag and the sender's id must agree; without an account no message counts
// as own.
bool isOwnMessage(const ChatMessage &message, const std::optional<ChatAccount> &account) {
    return message.isOwn && account && message.senderID == account->id;
}

// What stays of a deleted root whose replies are still shown.
ChatMessage deletionPlaceholder(ChatMessage message) {
    // Works on its own copy. The id, conversation, creation time and reply count stay, so the
    // placeholder can take the root's place.
    message.text.clear();
    message.attachments.clear();
    message.reactions.clear();
    message.isDeleted = true;
    return message;
}

} // namespace

// Errors from the server or the cache are not caught here: they reach the awaiting caller, and the
// edit candidate stays set because the last line is not reached.
QCoro::Task<void> AppModel::commitEdit() {
    if (!m_editCandidate || !service || !repository)
        co_return;
    // Copied, since the member may change during the waits below.
    const ChatMessage candidate = *m_editCandidate;
    // Sent as typed: an unchanged or blank text is the user's choice, and the server judges it.
    const QString text = m_editingText;
    const qint64 session = sessionVersion;
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const QPointer<AppModel> model(this);

    // Read before the request leaves, so that the message is stored with the generation the edit
    // began under, not one reached while the server was answering.
    const qint64 generation = co_await cache->accessGeneration(candidate.spaceID);
    const ChatMessage edited = co_await backEnd->edit(candidate.id, text, CancelToken::none());
    if (!model || !model->isCurrent(session, cache))
        co_return;
    QList<ChatMessage> toStore{edited};
    QHash<QString, qint64> generations{{candidate.spaceID, generation}};
    co_await cache->storeMessages(std::move(toStore), std::move(generations));
    if (!model || !model->isCurrent(session, cache))
        co_return;

    // Another conversation may have been selected during the waits; the edited message is already
    // in the cache and must not enter that one's timeline.
    if (model->m_selectedID == candidate.spaceID)
        model->setMessages(mergeMessages(model->m_messages, {edited}));
    if (model->m_thread && model->m_thread->spaceID == candidate.spaceID) {
        model->editThreadMessages([&edited](QList<ChatMessage> &list) {
            for (ChatMessage &message : list) {
                if (message.id == edited.id)
                    message = edited;
            }
        });
        // The thread's root is held apart from its message list, so it needs its own replacement.
        if (model->m_thread->id == edited.id)
            model->setThread(edited);
    }
    model->setEditCandidate(std::nullopt);
}

QCoro::Task<void> AppModel::confirmDelete(ChatMessage message) {
    if (!isOwnMessage(message, m_account) || !service || !repository)
        co_return;
    setDeleteCandidate(std::nullopt);
    const qint64 session = sessionVersion;
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const QPointer<AppModel> model(this);
    const auto current = [&] { return model && model->isCurrent(session, cache); };

    std::exception_ptr failure;
    try {
        co_await backEnd->deleteMessage(message.id, CancelToken::none());
    } catch (...) {
        failure = std::current_exception();
    }
    // The cache is touched only once the server has deleted the message. If the cache then fails,
    // the issue is shown and the lists keep the message, although the server no longer has it.
    if (!failure && current()) {
        try {
            co_await cache->deleteMessage(message.id);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!current())
        co_return;
    if (failure) {
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }

    const auto hasID = [&message](const ChatMessage &listed) { return listed.id == message.id; };
    // Noted before setThread() and the list edits below change what it depends on.
    const bool threadOpen = model->m_thread && model->m_thread->id == message.id;
    bool keepsReplies = false;
    if (!message.isThreadReply) {
        const TimelineSnapshot &timeline = model->m_timeline;
        const auto row = timeline.rowIndices().constFind(message.id);
        // Any one sign of replies is enough, since the copy passed in may be behind: with
        // replyCount 0 on the message but 2 on its timeline row, the root stays as a placeholder.
        // In an open thread, only messages other than the root count as replies.
        keepsReplies = message.replyCount > 0 ||
                       (row != timeline.rowIndices().constEnd() && timeline.rows().at(row.value()).replyCount > 0) ||
                       (threadOpen && std::any_of(model->m_threadMessages.cbegin(), model->m_threadMessages.cend(),
                                                  [&](const ChatMessage &reply) { return !hasID(reply); }));
    }
    if (keepsReplies) {
        const ChatMessage placeholder = deletionPlaceholder(message);
        // Only into its own conversation's timeline: a result of another conversation must not
        // appear among the selected one's messages.
        if (model->m_selectedID == message.spaceID)
            model->setMessages(mergeMessages(model->m_messages, {placeholder}));
        if (threadOpen)
            model->setThread(placeholder);
    } else {
        model->editMessages([&](QList<ChatMessage> &list) { list.removeIf(hasID); });
    }
    // Runs in both cases: the root leaves the thread's list even when its placeholder stays as the
    // thread, and search results never keep a placeholder.
    model->editThreadMessages([&](QList<ChatMessage> &list) { list.removeIf(hasID); });
    model->editCachedResults([&](QList<ChatMessage> &list) { list.removeIf(hasID); });
    model->editRemoteResults([&](QList<ChatMessage> &list) { list.removeIf(hasID); });
    // Left until last, because this wait may outlast the session and nothing after it needs the
    // model.
    if (threadOpen && !keepsReplies)
        co_await model->closeThread();
}

} // namespace orvane
