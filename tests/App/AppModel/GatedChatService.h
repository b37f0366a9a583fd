#pragma once

#include "ModelTestSupport.h"

#include "support/AsyncTestHelpers.h"

#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace orvane::modeltest {

// A back end the test scripts: it records the calls the model makes, can hold them at gates the
// test opens, and answers with what the test set. With `google` it also offers the Google
// capabilities, as the Google client would; otherwise it stands for the demo and QA back ends.
// Calls the model should not make fail loudly.
class GatedChatService final : public ChatService, public GoogleCapabilities {
public:
    explicit GatedChatService(bool google) : m_google(google) {}

    GoogleCapabilities *googleExtensions() override { return m_google ? this : nullptr; }

    // ---- Read state ----
    QList<QPair<QString, Timestamp>> markReadCalls;
    std::optional<Gate> markReadGate;
    std::optional<ChatError> markReadFailure;
    // The server's read time per conversation; a conversation without one has none.
    QHash<QString, Timestamp> serverReadTimes;
    QStringList lastReadTimeCalls;
    std::optional<ChatError> lastReadTimeFailure;

    QCoro::Task<> markRead(QString spaceID, Timestamp readThrough, CancelToken token) override {
        markReadCalls.append({spaceID, readThrough});
        if (markReadGate)
            co_await markReadGate->wait();
        token.throwIfCancelled();
        if (markReadFailure)
            throw *markReadFailure;
        serverReadTimes.insert(spaceID, readThrough);
    }

    QCoro::Task<std::optional<Timestamp>> lastReadTime(QString spaceID, CancelToken token) override {
        lastReadTimeCalls.append(spaceID);
        token.throwIfCancelled();
        if (lastReadTimeFailure)
            throw *lastReadTimeFailure;
        const auto found = serverReadTimes.constFind(spaceID);
        co_return found == serverReadTimes.constEnd() ? std::nullopt : std::optional<Timestamp>(found.value());
    }

    // ---- Names from members ----
    // The answer per conversation id; a conversation without one fails with a network error.
    QHash<QString, Conversation> namedConversations;
    // Holds the lookups of the conversations it names until the test opens their gate.
    QHash<QString, Gate> nameGates;
    QStringList nameLookups;
    int namesInFlight = 0;
    int mostNamesInFlight = 0;

    QCoro::Task<Conversation> resolveParticipants(Conversation conversation, CancelToken token) override {
        nameLookups.append(conversation.id);
        mostNamesInFlight = std::max(mostNamesInFlight, ++namesInFlight);
        if (nameGates.contains(conversation.id))
            co_await nameGates.value(conversation.id).wait();
        --namesInFlight;
        token.throwIfCancelled();
        const auto named = namedConversations.constFind(conversation.id);
        if (named == namedConversations.constEnd())
            throw ChatError::network();
        co_return named.value();
    }

    // ---- History, members, senders, activity ----
    // Pages by conversation, thread and page token; an unscripted request gets an empty last page.
    struct PageKey {
        QString spaceID;
        std::optional<QString> threadID;
        std::optional<QString> pageToken;
        friend bool operator==(const PageKey &, const PageKey &) = default;
    };
    QList<QPair<PageKey, Page<ChatMessage>>> pages;
    QList<QPair<PageKey, ChatError>> pageFailures;
    // Holds every history request until the test opens it; re-armed by assigning a new gate.
    std::optional<Gate> pageGate;
    QList<PageKey> pageRequests;

    QCoro::Task<Page<ChatMessage>> messages(QString spaceID, std::optional<QString> threadID,
                                            std::optional<QString> pageToken, CancelToken token) override {
        const PageKey key{spaceID, threadID, pageToken};
        pageRequests.append(key);
        if (pageGate)
            co_await pageGate->wait();
        token.throwIfCancelled();
        for (const auto &[failing, error] : std::as_const(pageFailures)) {
            if (failing == key)
                throw error;
        }
        for (const auto &[scripted, page] : std::as_const(pages)) {
            if (scripted == key)
                co_return page;
        }
        co_return Page<ChatMessage>{};
    }

    QHash<QString, QList<ChatMember>> memberLists;
    std::optional<ChatError> membersFailure;
    std::optional<Gate> membersGate;
    QStringList memberRequests;

    QCoro::Task<QList<ChatMember>> members(QString spaceID, CancelToken token) override {
        memberRequests.append(spaceID);
        if (membersGate)
            co_await membersGate->wait();
        token.throwIfCancelled();
        if (membersFailure)
            throw *membersFailure;
        co_return memberLists.value(spaceID);
    }

    // Sender names by sender id; senders not listed come back unchanged.
    QHash<QString, QString> resolvedSenderNames;
    int senderResolutions = 0;

    QCoro::Task<QList<ChatMessage>> resolveSenders(QList<ChatMessage> messages, CancelToken) override {
        ++senderResolutions;
        for (ChatMessage &message : messages) {
            if (resolvedSenderNames.contains(message.senderID))
                message.senderName = resolvedSenderNames.value(message.senderID);
        }
        co_return messages;
    }

    // The server's view per conversation id; a conversation without one fails with a network error.
    QHash<QString, Conversation> activity;
    QHash<QString, Gate> activityGates;
    QStringList activityRequests;

    QCoro::Task<Conversation> refreshActivity(Conversation conversation, CancelToken token) override {
        activityRequests.append(conversation.id);
        if (activityGates.contains(conversation.id))
            co_await activityGates.value(conversation.id).wait();
        token.throwIfCancelled();
        const auto answer = activity.constFind(conversation.id);
        if (answer == activity.constEnd())
            throw ChatError::network();
        co_return answer.value();
    }

    // ---- The conversation list and new conversations ----
    // Pages by page token ("" for the first); an unscripted token fails with a network error. A
    // gate for a token holds its request until the test opens it.
    QHash<QString, Page<Conversation>> conversationPages;
    QHash<QString, Gate> conversationPageGates;
    QList<std::optional<QString>> conversationPageRequests;

    QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken token) override {
        conversationPageRequests.append(pageToken);
        const QString key = pageToken.value_or(QString());
        if (conversationPageGates.contains(key))
            co_await conversationPageGates.value(key).wait();
        token.throwIfCancelled();
        const auto page = conversationPages.constFind(key);
        if (page == conversationPages.constEnd())
            throw ChatError::network();
        co_return page.value();
    }

    // The conversation the server makes, or the failure.
    Conversation createdConversation;
    std::optional<ChatError> createFailure;
    QList<QList<ChatPerson>> createRequests;

    QCoro::Task<Conversation> createConversation(QList<ChatPerson> people, CancelToken token) override {
        createRequests.append(people);
        token.throwIfCancelled();
        if (createFailure)
            throw *createFailure;
        co_return Conversation(createdConversation);
    }

    // ---- Editing, deleting, downloading ----
    // An edit answers with the message of that id as the server then stores it: the id's entry in
    // `editedMessages` with the new text.
    QHash<QString, ChatMessage> editedMessages;
    QList<QPair<QString, QString>> editRequests;
    std::optional<ChatError> editFailure;
    std::optional<Gate> editGate;

    QCoro::Task<ChatMessage> edit(QString messageName, QString text, CancelToken token) override {
        editRequests.append({messageName, text});
        if (editGate)
            co_await editGate->wait();
        token.throwIfCancelled();
        if (editFailure)
            throw *editFailure;
        ChatMessage edited = editedMessages.value(messageName);
        edited.text = text;
        co_return edited;
    }

    QStringList deleteRequests;
    std::optional<ChatError> deleteFailure;
    std::optional<Gate> deleteGate;

    QCoro::Task<> deleteMessage(QString messageName, CancelToken token) override {
        deleteRequests.append(messageName);
        if (deleteGate)
            co_await deleteGate->wait();
        token.throwIfCancelled();
        if (deleteFailure)
            throw *deleteFailure;
    }

    // Records what was asked for; writes nothing.
    QList<QPair<QString, QUrl>> downloadRequests;
    std::optional<ChatError> downloadFailure;
    std::optional<Gate> downloadGate;

    QCoro::Task<> download(MessageAttachment attachment, QUrl destination, CancelToken token) override {
        downloadRequests.append({attachment.name, destination});
        if (downloadGate)
            co_await downloadGate->wait();
        token.throwIfCancelled();
        if (downloadFailure)
            throw *downloadFailure;
    }

    // ---- Not used by these tests ----
    QCoro::Task<ChatAccount> account(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> message(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> send(SendIntent, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<MessageReaction> react(QString, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> removeReaction(QString, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<UploadedAttachment> upload(QUrl, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<MeetingLink> createMeeting(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Conversation> createDirectMessage(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<GoogleNotificationSettings> notificationSettings(QString, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<QList<MessageReaction>> ownReactions(QString, CancelToken) override { notUsed(); co_return {}; }

private:
    [[noreturn]] static void notUsed() { throw std::logic_error("the model called a service operation it should not"); }

    const bool m_google;
};

// A session of a model over a scripted back end and a real cache.
class GatedSessionTest : public ModelTest {
protected:
    void startSession(bool google) {
        model = makeModel();
        chat = std::make_shared<GatedChatService>(google);
        model->service = chat;
        model->repository = openRepository();
    }

    std::unique_ptr<AppModel> model;
    std::shared_ptr<GatedChatService> chat;
};

} // namespace orvane::modeltest
