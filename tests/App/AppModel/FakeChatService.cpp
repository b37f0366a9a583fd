#include "FakeChatService.h"

namespace orvane::modeltest {

namespace {

[[noreturn]] void notScripted() {
    throw ChatError::unsupported(QStringLiteral("Not scripted in this test."));
}

} // namespace

QCoro::Task<ChatAccount> FakeChatService::account(CancelToken) {
    ++accountCalls;
    if (onAccount)
        onAccount();
    const std::optional<Gate> gate = accountGate;
    const std::exception_ptr error = accountError;
    const ChatAccount value = accountValue;
    if (gate)
        co_await gate->wait();
    if (error)
        std::rethrow_exception(error);
    co_return value;
}

QCoro::Task<Page<Conversation>> FakeChatService::conversations(std::optional<QString> pageToken, CancelToken) {
    pageRequests.append(pageToken);
    const QString key = pageToken.value_or(QString());
    const std::optional<Gate> gate = pageGates.contains(key) ? std::optional<Gate>(pageGates.value(key)) : std::nullopt;
    const std::exception_ptr error = pageErrors.value(key);
    const Page<Conversation> page = pages.value(key);
    if (gate)
        co_await gate->wait();
    if (error)
        std::rethrow_exception(error);
    co_return page;
}

QCoro::Task<Page<ChatMessage>> FakeChatService::messages(QString spaceID, std::optional<QString>,
                                                         std::optional<QString>, CancelToken) {
    messageRequests.append(spaceID);
    if (const std::optional<Gate> gate = historyGate)
        co_await gate->wait();
    if (messagesError)
        std::rethrow_exception(messagesError);
    if (const std::exception_ptr error = historyErrors.value(spaceID))
        std::rethrow_exception(error);
    co_return Page<ChatMessage>{history.value(spaceID), std::nullopt};
}

QCoro::Task<> FakeChatService::markRead(QString spaceID, Timestamp readThrough, CancelToken) {
    markedRead.append({spaceID, readThrough});
    co_return;
}

QCoro::Task<ChatMessage> FakeChatService::message(QString messageName, CancelToken) {
    fetchedMessages.append(messageName);
    if (messageGates.contains(messageName))
        co_await messageGates.value(messageName).wait();
    if (const std::exception_ptr error = messageErrors.value(messageName))
        std::rethrow_exception(error);
    const auto found = messagesByName.constFind(messageName);
    if (found == messagesByName.constEnd())
        throw ChatError::missing();
    co_return found.value();
}
QCoro::Task<QList<ChatMember>> FakeChatService::members(QString, CancelToken) { notScripted(); }
QCoro::Task<ChatMessage> FakeChatService::send(SendIntent intent, CancelToken) {
    sentIntents.append(intent);
    if (sendGate)
        co_await sendGate->wait();
    if (sendError)
        std::rethrow_exception(sendError);
    ChatMessage message;
    message.id = QStringLiteral("%1/messages/%2").arg(intent.target().spaceID).arg(sentIntents.size());
    message.spaceID = intent.target().spaceID;
    message.threadID = intent.target().threadID;
    message.isThreadReply = intent.target().threadID.has_value();
    message.senderID = accountValue.id;
    message.senderName = accountValue.name;
    message.text = intent.text();
    message.createdAt = intent.createdAt();
    message.isOwn = true;
    co_return message;
}
QCoro::Task<ChatMessage> FakeChatService::edit(QString, QString, CancelToken) { notScripted(); }
QCoro::Task<> FakeChatService::deleteMessage(QString, CancelToken) { notScripted(); }
QCoro::Task<MessageReaction> FakeChatService::react(QString, QString, CancelToken) { notScripted(); }
QCoro::Task<> FakeChatService::removeReaction(QString, CancelToken) { notScripted(); }
QCoro::Task<Page<ChatMessage>> FakeChatService::search(SearchFilter, std::optional<QString>, CancelToken) {
    notScripted();
}
QCoro::Task<UploadedAttachment> FakeChatService::upload(QUrl fileURL, QString spaceID, CancelToken) {
    uploads.append(fileURL);
    if (uploadGate)
        co_await uploadGate->wait();
    if (uploadError)
        std::rethrow_exception(uploadError);
    co_return UploadedAttachment{QStringLiteral("%1/attachments/%2").arg(spaceID).arg(uploads.size()), std::nullopt};
}
QCoro::Task<> FakeChatService::download(MessageAttachment, QUrl, CancelToken) { notScripted(); }
QCoro::Task<MeetingLink> FakeChatService::createMeeting(CancelToken) {
    ++meetingCalls;
    const std::optional<Gate> gate = meetingGate;
    const std::exception_ptr error = meetingError;
    const MeetingLink value = meeting;
    if (gate)
        co_await gate->wait();
    if (error)
        std::rethrow_exception(error);
    co_return value;
}

QCoro::Task<QList<ChatPerson>> FakeChatService::people(QString query, CancelToken token) {
    peopleQueries.append(query);
    const std::optional<Gate> gate = peopleGate;
    const std::exception_ptr error = peopleError;
    const QList<ChatPerson> found = directory.value(query);
    if (gate)
        co_await gate->wait();
    token.throwIfCancelled();
    if (error)
        std::rethrow_exception(error);
    co_return found;
}

QCoro::Task<Conversation> FakeChatService::createConversation(QList<ChatPerson> people, CancelToken) {
    createRequests.append(people);
    const std::optional<Gate> gate = createGate;
    const std::exception_ptr error = createError;
    const Conversation made = createdConversation;
    if (gate)
        co_await gate->wait();
    if (error)
        std::rethrow_exception(error);
    co_return made;
}
QCoro::Task<Conversation> FakeChatService::createDirectMessage(QString, CancelToken) { notScripted(); }

} // namespace orvane::modeltest
