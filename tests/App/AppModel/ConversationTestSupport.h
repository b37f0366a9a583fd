/*
 * Gives tests a signed-in session to work on: builders for messages, a fixture with two listed
 * conversations, and helpers that fill or read the cache and script the pages the back end
 * returns. The helpers share the fixture's model, chat service and clock. Calls to the repository
 * go through runTask, so their result is there when the helper returns.
 */
#pragma once

#include "GatedChatService.h"

#include "Store/EncryptedRepository.h"

namespace orvane::modeltest {

// The thread id and the reply flag are set together, since the id alone does not mark a message as
// a reply.
inline ChatMessage reply(const QString &id, const QString &threadID, const QString &spaceID = QStringLiteral("spaces/A")) {
    ChatMessage made = message(id, spaceID);
    made.threadID = threadID;
    made.isThreadReply = true;
    return made;
}

// Takes the message by value and returns the changed copy, so it can wrap another builder, as in
// at(reply("m2", "t1"), 20).
inline ChatMessage at(ChatMessage message, double secondsSince2001) {
    message.createdAt = Timestamp{secondsSince2001};
    return message;
}

// A signed-in session over the scripted back end and a real cache, with conversations A and B
// listed, online.
class ConversationTest : public GatedSessionTest {
protected:
    void SetUp() override {
        startSession(true);
        model->setAccount(account());
        model->setConversations({conversation("spaces/A", "Alpha"), conversation("spaces/B", "Beta")});
    }

    // Stores messages under a fresh lease, as an earlier load would have.
    void cacheMessages(const QString &spaceID, const QList<ChatMessage> &messages) {
        // The generation is read first and used by both calls below, so the messages are stored
        // under the very lease that was just validated.
        const qint64 generation = runTask(model->repository->accessGeneration(spaceID));
        runTask(model->repository->validateLease(spaceID, generation, clock.wallNow()));
        runTask(model->repository->storeMessages(messages, {{spaceID, generation}}));
    }

    // Without a thread id the draft belongs to the conversation itself.
    void storeDraft(const QString &spaceID, const QString &text, const std::optional<QString> &threadID = std::nullopt) {
        runTask(model->repository->saveDraft(ChatDraft{target(spaceID, threadID), text, std::nullopt, clock.wallNow()}));
    }

    // Looks in the model's own cache unless another one is given. An empty result means that no
    // draft is stored, which differs from a draft whose text is empty.
    std::optional<QString> storedDraftText(const QString &spaceID, const std::optional<QString> &threadID = std::nullopt,
                                           const std::shared_ptr<EncryptedRepository> &cache = nullptr) {
        const std::optional<ChatDraft> draft =
            runTask((cache ? cache : model->repository)->draft(target(spaceID, threadID)));
        return draft ? std::optional<QString>(draft->text) : std::nullopt;
    }

    // Saving and reading a draft both build their key here, so the two meet on the same account,
    // conversation and thread.
    static ComposeTarget target(const QString &spaceID, const std::optional<QString> &threadID = std::nullopt) {
        return {QStringLiteral("users/1"), spaceID, threadID};
    }

    void scriptPage(const QString &spaceID, const QList<ChatMessage> &values,
                    const std::optional<QString> &next = std::nullopt,
                    const std::optional<QString> &threadID = std::nullopt,
                    const std::optional<QString> &token = std::nullopt) {
        // A page is found by conversation, thread and page token together; no token means the
        // first page. To script two pages, give the first one a next token of "p2" and script the
        // second with "p2" as its token.
        const GatedChatService::PageKey key{spaceID, threadID, token};
        // An earlier page under the same key is taken out first, so scripting it again replaces it
        // and a key stands in the list only once.
        chat->pages.removeIf([&key](const auto &scripted) { return scripted.first == key; });
        chat->pages.append({key, Page<ChatMessage>{values, next}});
    }

    // A cache of the same account that fails every operation.
    std::shared_ptr<EncryptedRepository> brokenRepository() {
        EncryptedRepository::Environment repositoryEnvironment;
        repositoryEnvironment.keychain = keychain;
        repositoryEnvironment.clock = &clock;
        // It has a folder of its own, so destroying it leaves the session's real cache alone.
        auto broken = std::make_shared<EncryptedRepository>(QStringLiteral("users/1"), folder.filePath("broken"),
                                                            QByteArray(32, 'b'), repositoryEnvironment);
        // Destroying it before it is handed out is what makes its later operations fail.
        runTask(broken->destroy());
        return broken;
    }

    // Whether the cache still grants offline access to the conversation's messages.
    bool cacheGrantsAccess(const QString &spaceID) {
        // Asks at the present time of the test clock, the same clock that cacheMessages validates
        // the lease with.
        return runTask(model->repository->hasValidLease(spaceID, clock.wallNow()));
    }

    static QStringList ids(const QList<ChatMessage> &messages) {
        QStringList list;
        for (const ChatMessage &message : messages)
            list.append(message.id);
        return list;
    }
};

} // namespace orvane::modeltest
