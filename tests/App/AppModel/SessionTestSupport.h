#pragma once

#include "FakeChatService.h"
#include "ModelTestSupport.h"

#include "Auth/AuthService.h"
#include "Auth/AuthState.h"
#include "Auth/KeychainCredentialStore.h"
#include "Chat/KeychainItem.h"
#include "Relay/KeychainRelayStore.h"
#include "Relay/RelayClient.h"
#include "support/AsyncTestHelpers.h"
#include "support/FakeRelayServer.h"
#include "support/FakeWorkspaceEventsServer.h"

#include <memory>

namespace orvane::modeltest {

inline Page<Conversation> page(const QList<Conversation> &conversations,
                               const std::optional<QString> &next = std::nullopt) {
    return {conversations, next};
}

inline SendIntent intent(const QString &spaceID, SendIntent::State state, const QString &accountID = "users/1") {
    SendIntent made(QUuid::createUuid(), ComposeTarget{accountID, spaceID, std::nullopt}, QStringLiteral("queued"),
                    std::nullopt, std::nullopt, Timestamp{700'000'000}, std::nullopt, state);
    return made;
}

// A sign-in as the browser flow completes it, holding `accessToken`.
inline AuthState signedInState(const QString &accessToken = QStringLiteral("ya29.model")) {
    const AuthorizationRequest request = AuthorizationRequest::make(
        QUrl("https://accounts.google.com/o/oauth2/v2/auth"), QUrl("https://oauth2.googleapis.com/token"),
        QStringLiteral("client-1"), std::nullopt, {QStringLiteral("openid")}, QUrl("http://127.0.0.1:1/"),
        QStringLiteral("code"), {});
    TokenResponse tokens;
    tokens.accessToken = accessToken;
    tokens.grantType = QStringLiteral("authorization_code");
    return AuthState::fromCodeExchange(AuthorizationResponse{request, QStringLiteral("code"), std::nullopt}, tokens);
}

// The sign-in service's keychain item, where a completed sign-in is kept.
inline KeychainItem storedSignInItem(std::shared_ptr<KeychainBackend> keychain) {
    return KeychainItem(QString::fromLatin1(KeychainCredentialStore::kService),
                        QString::fromLatin1(KeychainCredentialStore::kAccount), std::move(keychain));
}

// The lines logged on the relay category, without the category's name.
inline QStringList relayLines(const LogCapture &log) {
    const QString prefix = QStringLiteral("com.tamsel.orvane.relay: ");
    QStringList lines;
    for (const QString &line : log.lines()) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    return lines;
}

// Every text the status line shows, in order.
class StatusHistory {
public:
    explicit StatusHistory(AppModel &model) {
        QObject::connect(&model, &AppModel::statusChanged, &m_context, [this, &model] { values.append(model.status()); });
    }
    QStringList values;

private:
    QObject m_context;
};

// A relay and its Workspace Events API, with one invited user, for relay clients made the way
// the model holds them: device record in the test's keychain, tokens of that user.
class RelayFixture {
public:
    RelayFixture(std::shared_ptr<KeychainBackend> keychain, VirtualClock &clock)
        : m_keychain(std::move(keychain)), m_clock(clock), workspaceEvents(clock), relay(workspaceEvents, clock),
          user(relay.addUser(QStringLiteral("108000000000000000001"))) {}

    // A client enrolled for the user, with a subscription the relay made.
    std::shared_ptr<RelayClient> enrolledClient() {
        auto client = RelayClient::create(
            relay.origin(), std::nullopt, RelayClient::allSpacesTarget(),
            [this](CancelToken) -> QCoro::Task<RelayTokens> {
                if (tokenGate)
                    co_await tokenGate->wait();
                co_return RelayTokens{user.idToken, user.accessToken};
            },
            std::make_shared<KeychainRelayStore>(relay.origin(), m_keychain), &relay.client(),
            workspaceEvents.endpoint(), m_clock);
        runTask(client->ensureEnrollment(std::nullopt, CancelToken::none()));
        return client;
    }
    [[nodiscard]] static QString subscriptionOf(const RelayClient &client) {
        return client.device().accounts.constBegin()->subscription.value_or(QString());
    }
    [[nodiscard]] bool deviceRecordStored() const {
        return KeychainRelayStore(relay.origin(), m_keychain).load().has_value();
    }

private:
    std::shared_ptr<KeychainBackend> m_keychain;
    VirtualClock &m_clock;

public:
    FakeWorkspaceEventsServer workspaceEvents;
    FakeRelayServer relay;
    FakeRelayServer::User user;
    // While set, the client's token requests wait here.
    std::optional<Gate> tokenGate;
};

// A model over a scripted back end, whose account caches are real SQLCipher files in the test's
// folder keyed from the test's keychain.
class SessionTest : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        model->service = backEnd;
    }

    // The account's cache as the model opens it: same folder, same keychain key.
    std::shared_ptr<EncryptedRepository> accountCache(const QString &accountID = QStringLiteral("users/1")) {
        EncryptedRepository::Environment repositoryEnvironment;
        repositoryEnvironment.keychain = keychain;
        repositoryEnvironment.clock = &clock;
        return std::make_shared<EncryptedRepository>(accountID, folder.filePath("accounts"), std::nullopt,
                                                     repositoryEnvironment);
    }

    // Leaves conversations and send intents in the account's cache, as an earlier run would.
    void seedCache(const QList<Conversation> &conversations, const QList<SendIntent> &intents = {},
                   const QString &accountID = QStringLiteral("users/1")) {
        const auto cache = accountCache(accountID);
        runTask(cache->saveConversations(conversations));
        for (const SendIntent &sendIntent : intents)
            runTask(cache->updateSendIntent(sendIntent));
    }

    [[nodiscard]] QStringList ids(const QList<Conversation> &conversations) const {
        QStringList list;
        for (const Conversation &conversation : conversations)
            list.append(conversation.id);
        return list;
    }

    std::shared_ptr<FakeChatService> backEnd = std::make_shared<FakeChatService>();
    std::unique_ptr<AppModel> model;
};

} // namespace orvane::modeltest
