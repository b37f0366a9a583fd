#pragma once

#include "support/AsyncTestHelpers.h"

#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"

#include <QHash>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace orvane::modeltest {

// A back end for reactions that the test scripts: it records every call in `calls` ("react
// <message> <emoji>", "remove <name>", "message <id>", "own <id>", "who <id> <emoji> <cursor>"),
// can hold each kind of call at a gate, and answers with what the test set. With `google` it also
// offers the user's own reactions, as the Google client does. Other calls fail loudly.
class ReactionChatService final : public ChatService, public GoogleCapabilities {
public:
    explicit ReactionChatService(bool google) : m_google(google) {}

    GoogleCapabilities *googleExtensions() override { return m_google ? this : nullptr; }

    QStringList calls;
    // Held calls by kind: "react", "remove", "message", "own", "who".
    QHash<QString, Gate> gates;
    // Failures by kind.
    QHash<QString, ChatError> failures;
    // The server's copies by id, the user's own reactions by message id, who reacted by cursor ("" first).
    QHash<QString, ChatMessage> serverMessages;
    QHash<QString, QList<MessageReaction>> ownReactionLists;
    QHash<QString, Page<ReactionParticipant>> participantPages;

    QCoro::Task<MessageReaction> react(QString messageName, QString emoji, CancelToken token) override {
        co_await step("react", QStringLiteral("react ") + messageName + u' ' + emoji, token);
        co_return MessageReaction{emoji, 1, messageName + QStringLiteral("/reactions/new")};
    }
    QCoro::Task<> removeReaction(QString reactionName, CancelToken token) override {
        co_await step("remove", QStringLiteral("remove ") + reactionName, token);
    }
    QCoro::Task<ChatMessage> message(QString messageName, CancelToken token) override {
        co_await step("message", QStringLiteral("message ") + messageName, token);
        co_return serverMessages.value(messageName);
    }
    QCoro::Task<QList<MessageReaction>> ownReactions(QString messageName, CancelToken token) override {
        co_await step("own", QStringLiteral("own ") + messageName, token);
        co_return ownReactionLists.value(messageName);
    }
    QCoro::Task<Page<ReactionParticipant>> reactionParticipants(QString messageName, QString emoji,
                                                                std::optional<QString> pageToken,
                                                                CancelToken token) override {
        co_await step("who", QStringLiteral("who ") + messageName + u' ' + emoji + u' ' + pageToken.value_or("-"),
                      token);
        co_return participantPages.value(pageToken.value_or(QString()));
    }

    // ---- Not used by these tests ----
    QCoro::Task<ChatAccount> account(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString>, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>,
                                            CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> send(SendIntent, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> edit(QString, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> deleteMessage(QString, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<UploadedAttachment> upload(QUrl, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> download(MessageAttachment, QUrl, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<MeetingLink> createMeeting(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> markRead(QString, Timestamp, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<Conversation> createDirectMessage(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Conversation> refreshActivity(Conversation, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Conversation> resolveParticipants(Conversation, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<QList<ChatMessage>> resolveSenders(QList<ChatMessage>, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<GoogleNotificationSettings> notificationSettings(QString, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<std::optional<Timestamp>> lastReadTime(QString, CancelToken) override { notUsed(); co_return {}; }

private:
    QCoro::Task<void> step(const QString &kind, const QString &call, CancelToken token) {
        calls.append(call);
        if (gates.contains(kind))
            co_await gates.value(kind).wait();
        token.throwIfCancelled();
        if (const auto failure = failures.constFind(kind); failure != failures.cend())
            throw *failure;
    }

    [[noreturn]] static void notUsed() { throw std::logic_error("the model called a service operation it should not"); }

    const bool m_google;
};

} // namespace orvane::modeltest
