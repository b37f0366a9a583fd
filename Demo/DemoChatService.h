#pragma once

#include "Chat/ChatService.h"
#include "Chat/FileFingerprint.h"
#include "Demo/QAScaleHistory.h"
#include "Platform/Clock.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

namespace orvane {

// The back end of demo mode: a small workspace held only in memory, answering every chat
// operation as if connected. Each instance starts from the same content, its times relative to
// its creation, and forgets every change when it is released. Lives on the main thread; only
// the attachment work runs in the background.
class DemoChatService final : public ChatService {
public:
    // A file attached during this run. Only the source's location and fingerprint are kept, so
    // the attachment stays usable while the source stays unchanged.
    struct DemoUpload {
        QUrl source;
        FileFingerprint fingerprint;
        QString name;
        QString contentType;
    };

    // The largest file a full download copies.
    static constexpr qint64 downloadLimit = 200'000'000;

    // A part of what messages() answers, counted from its newest end.
    struct NewestSlice {
        // Oldest first.
        QList<ChatMessage> messages;
        // How many messages messages() answers in all.
        qsizetype total = 0;
    };

    // The default workspace: seven conversations and thirteen messages, timed back from now.
    // `clock` gives the times of the workspace and of every change; it must outlive the service.
    explicit DemoChatService(Clock &clock = Clock::system());
    // Exactly the given conversations and messages, stored as they are.
    DemoChatService(QList<Conversation> spaces, QList<ChatMessage> history, Clock &clock = Clock::system());
    // The QA scale fixture's conversations and messages. The messages are made when asked for;
    // only those the user changes are held, and those sent are held after them.
    DemoChatService(QList<Conversation> spaces, QAScaleHistory fixtureMessages, Clock &clock = Clock::system());

    [[nodiscard]] const ChatAccount &demoAccount() const { return m_demoAccount; }
    // Every demo workspace's one account, known before any workspace is made.
    [[nodiscard]] static ChatAccount workspaceAccount();
    // In the order returned to callers; conversations created here come first.
    [[nodiscard]] const QList<Conversation> &spaces() const;
    // Every message in insertion order, which is not chronological: the fixture's first.
    [[nodiscard]] QList<ChatMessage> history() const;
    // The fixture's messages as they were made, before any change; empty without a fixture.
    [[nodiscard]] const QAScaleHistory &fixtureMessages() const { return m_fixture; }
    // What messages() answers for the conversation or thread, without its `skipped` newest
    // messages and at most `count` before them. Of a conversation to which nothing was sent, only
    // the fixture's messages in the slice are made.
    [[nodiscard]] NewestSlice newestMessages(const QString &spaceID, const std::optional<QString> &threadID,
                                             qint64 skipped, qsizetype count);

    QCoro::Task<ChatAccount> account(CancelToken token) override;
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken token) override;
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
    // Answers at once and never fails.
    QCoro::Task<QList<ChatPerson>> people(QString query, CancelToken token) override;
    QCoro::Task<Conversation> createConversation(QList<ChatPerson> people, CancelToken token) override;
    QCoro::Task<Conversation> createDirectMessage(QString email, CancelToken token) override;

    // Fingerprints the upload's source again in the background; throws
    // ChatError::invalidInput when it is no longer the file that was uploaded.
    static QCoro::Task<> verifyUpload(DemoUpload upload);
    // Copies the upload's source to a new private file at `destination` in the background,
    // hashing as it goes; a copy that is cancelled through `token`, grows past `limit` or the
    // recorded size, or ends with another digest removes what it wrote and throws.
    static QCoro::Task<> copyUpload(DemoUpload upload, QUrl destination, qint64 limit,
                                    CancelToken token = CancelToken::none());

private:
    // Where messages sit in `m_history`, each index built on its first use so that a large
    // workspace is taken over without work per message. Keys are canonical (NFC) texts.
    struct IdIndex {
        struct First {
            qsizetype position = -1;
        };
        QHash<QString, First> firstWithId;
        // The next position with the same id, or -1.
        std::vector<qsizetype> nextWithSameId;
    };
    // Each conversation's positions in `m_history` in time order, equal times in history order.
    using SpaceIndex = QHash<QString, std::vector<qsizetype>>;

    [[nodiscard]] Timestamp now() const { return m_clock.wallNow(); }
    // Clears the unread mark of each conversation in `m_readWhileLent`, and empties it.
    void writeReadsWhileLent() const;
    // A message's position counts through the fixture's messages first, then through
    // `m_history`.
    [[nodiscard]] ChatMessage messageAt(qsizetype position) const;
    // The message at `position`, a fixture message being held from then on.
    ChatMessage &changeableMessage(qsizetype position);
    // The fixture's messages in `range`, each as the user last changed it.
    [[nodiscard]] QList<ChatMessage> fixtureMessagesAsChanged(QAScaleHistory::Range range) const;
    // The fixture's messages at `positions`, each as the user last changed it.
    [[nodiscard]] QList<ChatMessage> fixtureMessagesAt(const QList<qsizetype> &positions) const;
    // What messages() answers; `space` and `thread` are canonical.
    [[nodiscard]] QList<ChatMessage> messagesOf(const QString &space, const std::optional<QString> &thread);
    IdIndex &idIndex();
    static void addToIdIndex(IdIndex &index, const QString &id, qsizetype position);
    SpaceIndex &spaceIndex();
    // Adds the message just appended to `m_history` to the indexes built so far.
    void indexAppendedMessage();
    // The first position whose id matches and that `accept` takes, or -1.
    template <typename Accept>
    [[nodiscard]] qsizetype findMessage(const QString &name, Accept accept);
    [[nodiscard]] qsizetype findOwnMessage(const QString &name);

    Clock &m_clock;
    ChatAccount m_demoAccount;
    // Read through spaces(), which first writes in the marks of `m_readWhileLent`.
    mutable QList<Conversation> m_spaces;
    // The ids of conversations marked read while a caller still held the list answered last:
    // writing into the list then would copy every conversation (100,000 at the QA scale), when the
    // caller lets go of it soon after.
    mutable QSet<QString> m_readWhileLent;
    QAScaleHistory m_fixture;
    // The fixture's messages the user changed, by position.
    QHash<qsizetype, ChatMessage> m_changedFixtureMessages;
    QList<ChatMessage> m_history;
    QHash<QString, DemoUpload> m_uploads;
    std::optional<IdIndex> m_idIndex;
    std::optional<SpaceIndex> m_spaceIndex;
};

} // namespace orvane
