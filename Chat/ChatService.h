#pragma once

#include "Chat/ChatAccount.h"
#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/ChatPerson.h"
#include "Chat/Conversation.h"
#include "Chat/MeetingLink.h"
#include "Chat/MessageAttachment.h"
#include "Chat/MessageReaction.h"
#include "Chat/Page.h"
#include "Chat/ReactionParticipant.h"
#include "Chat/SearchFilter.h"
#include "Chat/SendIntent.h"
#include "Chat/UploadedAttachment.h"
#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class GoogleCapabilities;

// A chat back end: the Google client, or the demo and QA workspaces. Every operation runs on the
// main thread and may suspend, so several can be in flight and an implementation's state can
// change at every await. Failures are ChatError values, or CancellationError once `token` is
// cancelled. Arguments are taken by value because the tasks start at once and may outlive the
// caller's temporaries; the caller keeps the service alive until its tasks have finished.
// Paged operations take the token of the page to fetch (none: the first, for messages the
// newest) and return a Page whose nextPageToken is absent on the last page.
class ChatService {
public:
    virtual ~ChatService() = default;
    ChatService(const ChatService &) = delete;
    ChatService &operator=(const ChatService &) = delete;

    // The account the back end acts for.
    virtual QCoro::Task<ChatAccount> account(CancelToken token) = 0;
    // The spaces, group conversations and direct messages of the account.
    virtual QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken token) = 0;
    // A conversation's messages, or one thread's, in ascending time; the next page is older.
    virtual QCoro::Task<Page<ChatMessage>> messages(QString spaceID, std::optional<QString> threadID,
                                                    std::optional<QString> pageToken, CancelToken token) = 0;
    virtual QCoro::Task<ChatMessage> message(QString messageName, CancelToken token) = 0;
    virtual QCoro::Task<QList<ChatMember>> members(QString spaceID, CancelToken token) = 0;
    // Posts the intent's text and uploaded attachment to its target; the message as stored.
    virtual QCoro::Task<ChatMessage> send(SendIntent intent, CancelToken token) = 0;
    virtual QCoro::Task<ChatMessage> edit(QString messageName, QString text, CancelToken token) = 0;
    virtual QCoro::Task<> deleteMessage(QString messageName, CancelToken token) = 0;
    // The new reaction, with its resource name as ownReactionName.
    virtual QCoro::Task<MessageReaction> react(QString messageName, QString emoji, CancelToken token) = 0;
    // Who reacted with `emoji`, which must pass MessageReaction::validatedEmoji. By default the
    // back end has no such list.
    virtual QCoro::Task<Page<ReactionParticipant>> reactionParticipants(QString messageName, QString emoji,
                                                                        std::optional<QString> pageToken,
                                                                        CancelToken token);
    // Removes one of the user's reactions, named by its ownReactionName.
    virtual QCoro::Task<> removeReaction(QString reactionName, CancelToken token) = 0;
    virtual QCoro::Task<Page<ChatMessage>> search(SearchFilter filter, std::optional<QString> pageToken,
                                                  CancelToken token) = 0;
    // Uploads a local regular file for a message in the conversation.
    virtual QCoro::Task<UploadedAttachment> upload(QUrl fileURL, QString spaceID, CancelToken token) = 0;
    // Writes the attachment's content to a local file that must not exist yet.
    virtual QCoro::Task<> download(MessageAttachment attachment, QUrl destination, CancelToken token) = 0;
    // The same for a preview of at most `maxBytes` (at least 1). By default it downloads into a
    // private temporary file beside the destination, checks the size and moves it into place.
    virtual QCoro::Task<> downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                          CancelToken token);
    // A new meeting; a back end without meetings fails with ChatError::unsupported.
    virtual QCoro::Task<MeetingLink> createMeeting(CancelToken token) = 0;
    virtual QCoro::Task<> markRead(QString spaceID, Timestamp readThrough, CancelToken token) = 0;
    // People to start a conversation with; a query shorter than two characters once trimmed
    // finds nobody. By default the back end has no directory.
    virtual QCoro::Task<QList<ChatPerson>> people(QString query, CancelToken token);
    // One person: the direct message with them; more: a new group. The user is always included.
    // By default only a direct message with a person who has an e-mail address can be made.
    virtual QCoro::Task<Conversation> createConversation(QList<ChatPerson> people, CancelToken token);
    // The direct message with the person who has the typed address.
    virtual QCoro::Task<Conversation> createDirectMessage(QString email, CancelToken token) = 0;

    // What only a Google account offers; empty for every other back end.
    [[nodiscard]] virtual GoogleCapabilities *googleExtensions();

protected:
    ChatService() = default;
};

} // namespace orvane
