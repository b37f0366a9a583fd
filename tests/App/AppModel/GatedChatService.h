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

    // ---- Not used by these tests ----
    QCoro::Task<ChatAccount> account(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString>, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>,
                                            CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<ChatMessage> message(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> send(SendIntent, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> edit(QString, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> deleteMessage(QString, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<MessageReaction> react(QString, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> removeReaction(QString, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<UploadedAttachment> upload(QUrl, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> download(MessageAttachment, QUrl, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<MeetingLink> createMeeting(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Conversation> createDirectMessage(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Conversation> refreshActivity(Conversation, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<QList<ChatMessage>> resolveSenders(QList<ChatMessage>, CancelToken) override {
        notUsed();
        co_return {};
    }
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
