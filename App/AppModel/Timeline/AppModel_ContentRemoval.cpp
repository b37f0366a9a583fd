// Removing messages from every in-memory place at once: the timeline, the open thread, the search
// results, the sends in flight, the who-reacted cache and the attachment previews.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"

namespace orvane {

namespace {

// Gathers the attachments of matching messages from everywhere the model shows them, including the
// selected search result and the thread's root. It reads the live lists, so it must run before the
// messages are removed. A message present in several places contributes its attachments once for
// each.
template <typename Matches>
QList<MessageAttachment> attachmentsOf(const AppModel &model, Matches matches) {
    QList<MessageAttachment> attachments;
    const auto collect = [&](const ChatMessage &message) {
        if (matches(message))
            attachments.append(message.attachments);
    };
    for (const QList<ChatMessage> *list :
         {&model.messages(), &model.threadMessages(), &model.cachedResults(), &model.remoteResults()}) {
        for (const ChatMessage &message : *list)
            collect(message);
    }
    if (model.selectedSearchMessage())
        collect(*model.selectedSearchMessage());
    if (model.thread())
        collect(*model.thread());
    return attachments;
}

} // namespace

// Empties the conversation out of the lists on screen by the messages' spaceID, not by what is
// selected, so search results from a conversation that is not open go as well.
void AppModel::dropConversationContent(const QString &conversationID) {
    const auto ofConversation = [&conversationID](const ChatMessage &message) {
        return message.spaceID == conversationID;
    };
    reactionDetails->invalidate(std::nullopt, conversationID);
    setReactionPickerMessageID(std::nullopt);
    invalidateSendPublications(conversationID);
    // Must come before the edits below: afterwards the matching messages, and with them their
    // attachments, could no longer be found.
    attachments->forget(attachmentsOf(*this, ofConversation));
    editMessages([&](QList<ChatMessage> &list) { list.removeIf(ofConversation); });
    editThreadMessages([&](QList<ChatMessage> &list) { list.removeIf(ofConversation); });
    editCachedResults([&](QList<ChatMessage> &list) { list.removeIf(ofConversation); });
    editRemoteResults([&](QList<ChatMessage> &list) { list.removeIf(ofConversation); });
    if (m_selectedSearchMessage && m_selectedSearchMessage->spaceID == conversationID)
        setSelectedSearchMessage(std::nullopt);
    // Only the replies are cleared; m_thread keeps its root.
    if (m_thread && m_thread->spaceID == conversationID)
        setThreadMessages({});
    if (m_selectedID == conversationID)
        setMembers({});
}

// Removes one message by id wherever it is held, then corrects the conversation's newest root time
// if the message defined it.
void AppModel::applyDeletedMessages(const QString &messageID) {
    const auto isDeleted = [&messageID](const ChatMessage &message) { return message.id == messageID; };
    reactionDetails->invalidate(messageID, std::nullopt);
    if (m_reactionPickerMessageID == messageID)
        setReactionPickerMessageID(std::nullopt);
    // The id is recorded in each publication as well as taken out of its held messages, so a send
    // still in flight knows of the deletion when it finishes.
    for (SendPublication &publication : sendPublications) {
        publication.deletedIDs.insert(messageID);
        publication.held.remove(messageID);
    }
    // Copied before the removal, because its conversation, time and reply flag are needed
    // afterwards. Only the timeline is searched: a message found solely in a thread or in search
    // results leaves newestRootAt untouched.
    std::optional<ChatMessage> deleted;
    for (const ChatMessage &message : std::as_const(m_messages)) {
        if (message.id == messageID) {
            deleted = message;
            break;
        }
    }
    attachments->forget(attachmentsOf(*this, isDeleted));
    editMessages([&](QList<ChatMessage> &list) { list.removeIf(isDeleted); });
    editThreadMessages([&](QList<ChatMessage> &list) { list.removeIf(isDeleted); });

    if (deleted && !deleted->isThreadReply) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < m_conversations.size() && index < 0; ++i) {
            if (m_conversations.at(i).id == deleted->spaceID)
                index = i;
        }
        // Only the loss of the newest root changes the conversation's time. With roots at 10:00
        // and 10:05, deleting the later one moves newestRootAt back to 10:00, while deleting the
        // earlier one skips this block.
        if (index >= 0 && m_conversations.at(index).newestRootAt == deleted->createdAt) {
            std::optional<Timestamp> newest;
            // The deleted message has already left m_messages, so the scan sees only what remains.
            // Sends not yet confirmed, replies and deleted messages do not count.
            for (const ChatMessage &message : std::as_const(m_messages)) {
                if (!message.isThreadReply && !message.isDeleted &&
                    message.delivery == ChatMessage::Delivery::confirmed &&
                    (!newest || message.createdAt > *newest))
                    newest = message.createdAt;
            }
            editConversation(index, [&](Conversation &listed) { listed.newestRootAt = newest; });
            // Without a remaining root the conversation is known to be empty only if there is no
            // older page either. While m_olderToken is set, older messages may still exist and
            // unread is left alone.
            if (!newest && !m_olderToken)
                editConversation(index, [](Conversation &listed) { listed.unread = false; });
            markVisibleConversationRead();
        }
    }
    editCachedResults([&](QList<ChatMessage> &list) { list.removeIf(isDeleted); });
    editRemoteResults([&](QList<ChatMessage> &list) { list.removeIf(isDeleted); });
    if (m_selectedSearchMessage && m_selectedSearchMessage->id == messageID)
        setSelectedSearchMessage(std::nullopt);
    // A deleted root stays as a placeholder, so the open thread keeps its replies. Its attachments
    // may be cleared here because their previews were already forgotten above.
    if (m_thread && m_thread->id == messageID) {
        editThread([](std::optional<ChatMessage> &root) { root->text = QStringLiteral("This message is no longer available."); });
        editThread([](std::optional<ChatMessage> &root) { root->attachments.clear(); });
        editThread([](std::optional<ChatMessage> &root) { root->reactions.clear(); });
        editThread([](std::optional<ChatMessage> &root) { root->senderName = QStringLiteral("Unavailable"); });
        editThread([](std::optional<ChatMessage> &root) { root->isDeleted = true; });
    }
}

} // namespace orvane
