#pragma once

#include "Chat/ChatService.h"
#include "Demo/DemoChatService.h"
#include "Platform/AsyncSleep.h"
#include "Platform/Clock.h"

#include <QHash>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvane {

// A back end for QA runs that behaves like a slow remote service without a network: it hands
// the calls to a demo service and adds a scripted wait per operation, counters, paged message
// histories, at most one transient message-load failure, a synthetic meeting and synthetic
// attachment files. Main thread only.
class QAScenarioChatService final : public ChatService {
public:
    // The kinds of call that are counted and delayed. `deleteMessage` is the kind named "delete".
    enum class Operation {
        account,
        conversations,
        messages,
        message,
        members,
        people,
        createConversation,
        markRead,
        send,
        edit,
        deleteMessage,
        react,
        removeReaction,
        search,
        upload,
        download,
        meeting,
    };
    static constexpr std::array<Operation, 17> allOperations{
        Operation::account,   Operation::conversations, Operation::messages,           Operation::message,
        Operation::members,   Operation::people,        Operation::createConversation, Operation::markRead,
        Operation::send,      Operation::edit,          Operation::deleteMessage,      Operation::react,
        Operation::removeReaction, Operation::search,   Operation::upload,             Operation::download,
        Operation::meeting,
    };
    [[nodiscard]] static QString rawValue(Operation operation);
    [[nodiscard]] static std::optional<Operation> operationFromRawValue(const QString &rawValue);
    // Seconds a call of the kind waits unless configured otherwise.
    [[nodiscard]] static double builtInDelay(Operation operation);

    // Durations are seconds.
    struct Configuration {
        // Wins over every other rule, also for `messages`.
        QHash<Operation, double> delays;
        // Delays of successive message loads, in a cycle; empty: not used.
        QList<double> messageDelaySequence;
        // The conversation whose first message load fails once.
        std::optional<QString> transientMessageFailureSpaceID;
        // A synthetic meeting link, or the demo's refusal.
        bool syntheticMeeting;

        // No waits at all, no failure, synthetic meetings.
        [[nodiscard]] static Configuration immediate();
    };

    // What a synthetic attachment's file holds.
    static constexpr char syntheticAttachmentContent[] =
        "Synthetic QA attachment. This file contains no production content.\n";

    // Sleeps on `clock`, which must outlive the service.
    QAScenarioChatService(std::shared_ptr<DemoChatService> demo, Configuration configuration,
                          Clock &clock = Clock::system());

    [[nodiscard]] const std::shared_ptr<DemoChatService> &demo() const { return m_demo; }
    [[nodiscard]] const Configuration &configuration() const { return m_configuration; }
    // Calls of each kind that passed the first cancellation check; absent kinds count 0.
    [[nodiscard]] const QHash<Operation, int> &startedOperations() const { return m_startedOperations; }
    // Calls of each kind that returned a result.
    [[nodiscard]] const QHash<Operation, int> &finishedOperations() const { return m_finishedOperations; }
    [[nodiscard]] int injectedMessageFailures() const { return m_injectedMessageFailures; }

    // The wait of the `attempt`-th call (from 1) of a kind.
    [[nodiscard]] double delay(Operation operation, int attempt) const;
    // Counts the call, waits its delay and runs `body`, whose result or failure it passes on.
    template <typename T>
    QCoro::Task<T> run(Operation operation, CancelToken token, std::function<QCoro::Task<T>()> body);
    // Writes the fixed synthetic file for an attachment of the QA scale fixture and returns
    // true; returns false for any other attachment, which the demo service then serves.
    bool writeSyntheticAttachment(const MessageAttachment &attachment, const QUrl &destination, qint64 byteLimit);

    QCoro::Task<ChatAccount> account(CancelToken token) override;
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken token) override;
    // Pages of at most 100 messages cut from the newest end, with "qa-offset-" tokens.
    QCoro::Task<Page<ChatMessage>> messages(QString spaceID, std::optional<QString> threadID,
                                            std::optional<QString> pageToken, CancelToken token) override;
    QCoro::Task<ChatMessage> message(QString messageName, CancelToken token) override;
    QCoro::Task<QList<ChatMember>> members(QString spaceID, CancelToken token) override;
    QCoro::Task<ChatMessage> send(SendIntent intent, CancelToken token) override;
    QCoro::Task<ChatMessage> edit(QString messageName, QString text, CancelToken token) override;
    QCoro::Task<> deleteMessage(QString messageName, CancelToken token) override;
    QCoro::Task<MessageReaction> react(QString messageName, QString emoji, CancelToken token) override;
    QCoro::Task<Page<ReactionParticipant>> reactionParticipants(QString messageName, QString emoji,
                                                                std::optional<QString> pageToken,
                                                                CancelToken token) override;
    QCoro::Task<> removeReaction(QString reactionName, CancelToken token) override;
    QCoro::Task<Page<ChatMessage>> search(SearchFilter filter, std::optional<QString> pageToken,
                                          CancelToken token) override;
    QCoro::Task<UploadedAttachment> upload(QUrl fileURL, QString spaceID, CancelToken token) override;
    QCoro::Task<> download(MessageAttachment attachment, QUrl destination, CancelToken token) override;
    QCoro::Task<> downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                  CancelToken token) override;
    QCoro::Task<MeetingLink> createMeeting(CancelToken token) override;
    QCoro::Task<> markRead(QString spaceID, Timestamp readThrough, CancelToken token) override;
    QCoro::Task<QList<ChatPerson>> people(QString query, CancelToken token) override;
    QCoro::Task<Conversation> createConversation(QList<ChatPerson> people, CancelToken token) override;
    QCoro::Task<Conversation> createDirectMessage(QString email, CancelToken token) override;

private:
    // Cuts the page from the demo's answer, making only the messages on it where it can.
    QCoro::Task<Page<ChatMessage>> pagedMessages(QString spaceID, std::optional<QString> threadID,
                                                 std::optional<QString> pageToken);
    QCoro::Task<> downloadSyntheticOrDemo(MessageAttachment attachment, QUrl destination, qint64 byteLimit,
                                          bool preview, CancelToken token);

    const std::shared_ptr<DemoChatService> m_demo;
    const Configuration m_configuration;
    Clock &m_clock;
    QHash<Operation, int> m_startedOperations;
    QHash<Operation, int> m_finishedOperations;
    int m_injectedMessageFailures = 0;
};

template <typename T>
QCoro::Task<T> QAScenarioChatService::run(Operation operation, CancelToken token,
                                          std::function<QCoro::Task<T>()> body) {
    token.throwIfCancelled();
    const int attempt = ++m_startedOperations[operation];
    const double wait = delay(operation, attempt);
    if (wait > 0)
        co_await sleepFor(wait, token, m_clock);
    token.throwIfCancelled();
    if constexpr (std::is_void_v<T>) {
        co_await body();
        ++m_finishedOperations[operation];
    } else {
        T result = co_await body();
        ++m_finishedOperations[operation];
        co_return result;
    }
}

} // namespace orvane
