#pragma once

#include "../SessionTestSupport.h"

#include "Platform/Crypto.h"
#include "Relay/RelayBatch.h"
#include "Relay/RelayEvent.h"
#include "Store/StorageError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane::modeltest {

inline const QString kCreated = QStringLiteral("google.workspace.chat.message.v1.created");
inline const QString kUpdated = QStringLiteral("google.workspace.chat.message.v1.updated");
inline const QString kDeleted = QStringLiteral("google.workspace.chat.message.v1.deleted");
inline const QString kBatchDeleted = QStringLiteral("google.workspace.chat.message.v1.batchDeleted");
inline const QString kReactionDeleted = QStringLiteral("google.workspace.chat.reaction.v1.deleted");
inline const QString kMembershipCreated = QStringLiteral("google.workspace.chat.membership.v1.created");
inline const QString kSpaceDeleted = QStringLiteral("google.workspace.chat.space.v1.deleted");
inline const QString kSpaceUpdated = QStringLiteral("google.workspace.chat.space.v1.updated");
inline const QString kSubscriptionReminder =
    QStringLiteral("google.workspace.events.subscription.v1.expirationReminder");

inline RelayEvent relayEvent(const QString &type, const QStringList &names,
                             const QString &timestamp = QStringLiteral("2024-05-01T10:00:00Z"), double receivedAt = 0) {
    RelayEvent event;
    event.type = type;
    event.resourceNames = names;
    event.subscription = QStringLiteral("subscriptions/s1");
    event.eventID = QStringLiteral("e");
    event.timestamp = timestamp;
    event.receivedAt = receivedAt;
    return event;
}

inline RelayBatch relayBatch(const QList<RelayEvent> &events, bool more = false, bool gap = false,
                             qint64 cursor = 1) {
    return RelayBatch{cursor, gap, more, events};
}

// A sign-in the relay fakes accept: the user's access token and an ID token naming the user, both
// good for ten hours of the test's clock, so no refresh is needed.
inline AuthState relaySignIn(const FakeRelayServer::User &user, Timestamp now) {
    AuthState state = signedInState(user.accessToken);
    TokenResponse tokens = *state.lastTokenResponse;
    tokens.accessTokenExpirationDate = now.addingSeconds(36'000);
    const auto part = [](const QJsonObject &object) {
        return crypto::base64Url(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const double issued = now.secondsSince1970();
    tokens.idToken = part({{"alg", "RS256"}, {"typ", "JWT"}}) + u'.'
                     + part({{"iss", "https://accounts.google.com"}, {"sub", user.subject}, {"aud", "client-1"},
                             {"iat", issued}, {"exp", issued + 36'000}})
                     + QStringLiteral(".c2lnbmF0dXJl");
    state.update(tokens);
    return state;
}

// A model in a session over a scripted back end and a real cache, listing spaces/A and spaces/B,
// reconciled just now.
class LiveSyncTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        cache = freshCache();
        model->repository = cache;
        model->setAccount(account());
        listConversations({conversation(QStringLiteral("spaces/A")), conversation(QStringLiteral("spaces/B"))});
        model->lastReconciliation = clock.wallNow();
    }

    // A new model, back end and cache, for the next case of a table.
    void restart() {
        model.reset();
        backEnd = std::make_shared<FakeChatService>();
        SetUp();
    }

    // A real encrypted cache of the account in a folder of its own.
    std::shared_ptr<EncryptedRepository> freshCache() {
        EncryptedRepository::Environment repositoryEnvironment;
        repositoryEnvironment.keychain = keychain;
        repositoryEnvironment.clock = &clock;
        return std::make_shared<EncryptedRepository>(
            QStringLiteral("users/1"), folder.filePath(QStringLiteral("cache%1").arg(++m_caches)), QByteArray(32, 'k'),
            repositoryEnvironment);
    }

    // What the model lists and the server answers with.
    void listConversations(const QList<Conversation> &conversations) {
        model->setConversations(conversations);
        backEnd->pages.insert(QString(), page(conversations));
    }

    // A message the server holds and answers message() with.
    ChatMessage serverMessage(const QString &id, Timestamp createdAt = Timestamp{700'000'100}) {
        const QStringList pieces = id.split(u'/');
        ChatMessage held = message(id, pieces.at(0) + u'/' + pieces.at(1));
        held.createdAt = createdAt;
        backEnd->messagesByName.insert(id, held);
        return held;
    }

    void apply(const RelayBatch &batch) { runTask(model->applyRelayBatch(batch, cache, model->sessionVersion)); }

    template <class Error>
    Error applyExpecting(const RelayBatch &batch) {
        return runTaskExpecting<Error>(model->applyRelayBatch(batch, cache, model->sessionVersion));
    }

    [[nodiscard]] static QStringList messageIDs(const QList<ChatMessage> &messages) {
        QStringList list;
        for (const ChatMessage &held : messages)
            list.append(held.id);
        return list;
    }

    // What the cache can show of a space: nothing without a lease.
    [[nodiscard]] QStringList cachedIDs(const QString &spaceID) {
        try {
            return messageIDs(runTask(cache->messages(spaceID, std::nullopt)));
        } catch (const StorageError &error) {
            if (error.errorCase() != StorageError::Case::expiredLease)
                throw;
            return {};
        }
    }

    // Stores messages of a space under a fresh lease, as a selection would.
    void cacheMessages(const QString &spaceID, const QList<ChatMessage> &messages) {
        const qint64 generation = runTask(cache->accessGeneration(spaceID));
        runTask(cache->validateLease(spaceID, generation, clock.wallNow()));
        runTask(cache->storeMessages(messages, {{spaceID, generation}}));
    }

    // Writes the relay configuration the model reads from its installed data folder.
    void writeRelayConfiguration(const QByteArray &json) {
        const QString path = folder.filePath("installed/Config/Relay.json");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    std::shared_ptr<EncryptedRepository> cache;

private:
    int m_caches = 0;
};

} // namespace orvane::modeltest
