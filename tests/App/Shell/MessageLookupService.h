#pragma once

#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "support/AsyncTestHelpers.h"

#include <QHash>

#include <optional>

namespace orvane::shelltest {

// A back end that only looks messages up: each by its name, held at the gate while one is set,
// and a missing one fails with ChatError::missing. Everything else is unsupported.
class MessageLookupService final : public ChatService {
public:
    QHash<QString, ChatMessage> known;
    std::optional<Gate> gate;
    QStringList lookups;

    QCoro::Task<ChatMessage> message(QString messageName, CancelToken) override {
        lookups.append(messageName);
        if (gate)
            co_await gate->wait();
        if (!known.contains(messageName))
            throw ChatError::missing();
        co_return known.value(messageName);
    }

    QCoro::Task<ChatAccount> account(CancelToken) override { throw refused(); }
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString>, CancelToken) override { throw refused(); }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>,
                                            CancelToken) override {
        throw refused();
    }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { throw refused(); }
    QCoro::Task<ChatMessage> send(SendIntent, CancelToken) override { throw refused(); }
    QCoro::Task<ChatMessage> edit(QString, QString, CancelToken) override { throw refused(); }
    QCoro::Task<> deleteMessage(QString, CancelToken) override { throw refused(); }
    QCoro::Task<MessageReaction> react(QString, QString, CancelToken) override { throw refused(); }
    QCoro::Task<> removeReaction(QString, CancelToken) override { throw refused(); }
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override {
        throw refused();
    }
    QCoro::Task<UploadedAttachment> upload(QUrl, QString, CancelToken) override { throw refused(); }
    QCoro::Task<> download(MessageAttachment, QUrl, CancelToken) override { throw refused(); }
    QCoro::Task<MeetingLink> createMeeting(CancelToken) override { throw refused(); }
    QCoro::Task<> markRead(QString, Timestamp, CancelToken) override { throw refused(); }
    QCoro::Task<Conversation> createDirectMessage(QString, CancelToken) override { throw refused(); }

private:
    static ChatError refused() { return ChatError::unsupported(QStringLiteral("Not in this test.")); }
};

} // namespace orvane::shelltest
