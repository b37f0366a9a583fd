/*
 * Stubs out chat operations with plain function bodies that all hand over to one shared helper,
 * which throws. None of the bodies contains co_await or co_return, so they are not coroutines: the
 * exception leaves the call itself, before any task exists. The class adds no state of its own.
 */
#pragma once

#include "Chat/ChatError.h"
#include "Chat/ChatService.h"

namespace orvane {

// A back end whose every call fails as unsupported: a test or benchmark overrides only the calls
// its case makes.
class UnusedChatService : public ChatService {
public:
    // A caller that stores the task and awaits it later must guard this call too, since a try
    // block around only the co_await would miss the exception.
    QCoro::Task<ChatAccount> account(CancelToken) override { notUsed(); }
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString>, CancelToken) override { notUsed(); }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>,
                                            CancelToken) override {
        notUsed();
    }
    QCoro::Task<ChatMessage> message(QString, CancelToken) override { notUsed(); }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { notUsed(); }
    QCoro::Task<ChatMessage> send(SendIntent, CancelToken) override { notUsed(); }
    QCoro::Task<ChatMessage> edit(QString, QString, CancelToken) override { notUsed(); }
    QCoro::Task<> deleteMessage(QString, CancelToken) override { notUsed(); }
    QCoro::Task<MessageReaction> react(QString, QString, CancelToken) override { notUsed(); }
    QCoro::Task<> removeReaction(QString, CancelToken) override { notUsed(); }
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override { notUsed(); }
    QCoro::Task<UploadedAttachment> upload(QUrl, QString, CancelToken) override { notUsed(); }
    QCoro::Task<> download(MessageAttachment, QUrl, CancelToken) override { notUsed(); }
    QCoro::Task<MeetingLink> createMeeting(CancelToken) override { notUsed(); }
    QCoro::Task<> markRead(QString, Timestamp, CancelToken) override { notUsed(); }
    QCoro::Task<Conversation> createDirectMessage(QString, CancelToken) override { notUsed(); }

private:
    // Must never return: the overrides promise a task but have no return statement, so running off
    // their end would be undefined behaviour.
    [[noreturn]] static void notUsed() {
        throw ChatError::unsupported(QStringLiteral("Not used here."));
    }
};

} // namespace orvane
