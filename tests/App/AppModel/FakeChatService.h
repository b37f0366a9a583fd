#pragma once

#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "support/AsyncTestHelpers.h"

#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace orvane::modeltest {

// A chat back end whose answers a test scripts. A call made while a gate is set waits at that gate
// until the test opens it, so races with the model are written down step by step. Only what the
// model's session work calls is scripted; the rest fails with ChatError::unsupported.
class FakeChatService final : public ChatService {
public:
    // account(): the account, or the error when one is set.
    ChatAccount accountValue{QStringLiteral("users/1"), QStringLiteral("ann@example.com"), QStringLiteral("Ann"),
                             std::nullopt};
    std::exception_ptr accountError;
    std::optional<Gate> accountGate;
    int accountCalls = 0;
    std::function<void()> onAccount;

    // conversations(): pages by page token, "" for the first; a missing token is an empty last page.
    QHash<QString, Page<Conversation>> pages;
    QHash<QString, std::exception_ptr> pageErrors;
    QHash<QString, Gate> pageGates;
    QList<std::optional<QString>> pageRequests;

    // messages(): one page per conversation id, without a next token.
    QHash<QString, QList<ChatMessage>> history;
    std::exception_ptr messagesError;
    QStringList messageRequests;

    // message(): the message of that resource name, or its error; a gate holds the fetch of that
    // name until the test opens it. An unscripted name fails with ChatError::missing.
    QHash<QString, ChatMessage> messagesByName;
    QHash<QString, std::exception_ptr> messageErrors;
    QHash<QString, Gate> messageGates;
    QStringList fetchedMessages;
    // messages(): a failure for one conversation only, and a gate that holds every page request.
    QHash<QString, std::exception_ptr> historyErrors;
    std::optional<Gate> historyGate;

    QList<std::pair<QString, Timestamp>> markedRead;

    // send(): the intents posted; each answers with a message of its text, or the error when one
    // is set, once the gate (if any) is open.
    QList<SendIntent> sentIntents;
    std::exception_ptr sendError;
    std::optional<Gate> sendGate;

    // upload(): the files uploaded; each answers with a new resource name, or the error when one
    // is set, once the gate (if any) is open.
    QList<QUrl> uploads;
    std::exception_ptr uploadError;
    std::optional<Gate> uploadGate;

    // createMeeting(): the meeting, or the error when one is set, once the gate (if any) is open.
    MeetingLink meeting{QStringLiteral("spaces/meet-1"), QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))};
    std::exception_ptr meetingError;
    std::optional<Gate> meetingGate;
    int meetingCalls = 0;

    // people(): the directory's answer per query (none: nobody), or the error when one is set,
    // once the gate (if any) is open.
    QHash<QString, QList<ChatPerson>> directory;
    std::exception_ptr peopleError;
    std::optional<Gate> peopleGate;
    QStringList peopleQueries;

    // createConversation(): the conversation made, or the error when one is set, once the gate
    // (if any) is open.
    Conversation createdConversation;
    std::exception_ptr createError;
    std::optional<Gate> createGate;
    QList<QList<ChatPerson>> createRequests;

    QCoro::Task<ChatAccount> account(CancelToken token) override;
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken token) override;
    QCoro::Task<Page<ChatMessage>> messages(QString spaceID, std::optional<QString> threadID,
                                            std::optional<QString> pageToken, CancelToken token) override;
    QCoro::Task<> markRead(QString spaceID, Timestamp readThrough, CancelToken token) override;

    QCoro::Task<ChatMessage> message(QString messageName, CancelToken token) override;
    QCoro::Task<QList<ChatMember>> members(QString spaceID, CancelToken token) override;
    QCoro::Task<ChatMessage> send(SendIntent intent, CancelToken token) override;
    QCoro::Task<ChatMessage> edit(QString messageName, QString text, CancelToken token) override;
    QCoro::Task<> deleteMessage(QString messageName, CancelToken token) override;
    QCoro::Task<MessageReaction> react(QString messageName, QString emoji, CancelToken token) override;
    QCoro::Task<> removeReaction(QString reactionName, CancelToken token) override;
    QCoro::Task<Page<ChatMessage>> search(SearchFilter filter, std::optional<QString> pageToken,
                                          CancelToken token) override;
    QCoro::Task<UploadedAttachment> upload(QUrl fileURL, QString spaceID, CancelToken token) override;
    QCoro::Task<> download(MessageAttachment attachment, QUrl destination, CancelToken token) override;
    QCoro::Task<MeetingLink> createMeeting(CancelToken token) override;
    QCoro::Task<QList<ChatPerson>> people(QString query, CancelToken token) override;
    QCoro::Task<Conversation> createConversation(QList<ChatPerson> people, CancelToken token) override;
    QCoro::Task<Conversation> createDirectMessage(QString email, CancelToken token) override;
};

} // namespace orvane::modeltest
