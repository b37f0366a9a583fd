// Starting live sync: the relay client of the session, its tokens, and the loop that polls it.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Auth/AuthService.h"
#include "Chat/ChatError.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Relay/KeychainRelayStore.h"
#include "Relay/RelayClient.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

QCoro::Task<RelayTokens> sessionTokens(QPointer<AppModel> model, qint64 session,
                                       std::weak_ptr<EncryptedRepository> repository, CancelToken token) {
    const auto usable = [&] {
        const std::shared_ptr<EncryptedRepository> cache = repository.lock();
        // Signing out is not asked about: the sign-in service itself refuses then.
        return model && model->sessionVersion == session && cache && model->repository == cache;
    };
    if (!usable())
        throw ChatError::authentication();
    const QString idToken = co_await model->auth->idToken(token);
    // The sign-in service belongs to the model: without the model there is nothing to ask.
    if (!model)
        throw ChatError::authentication();
    const QString accessToken = co_await model->auth->accessToken(token);
    co_return RelayTokens{idToken, accessToken};
}

} // namespace

void AppModel::startLiveSync() {
    if (relayTask)
        relayTask->cancel();
    relayHealthy = false;
    relayInviteNotice.reset();
    relayOutageStatus.reset();
    relayStartedAt = m_environment.clock->wallNow();
    if (m_isDemo || !repository) {
        qCCritical(lcRelay, "live sync not started: demo=%s store=%s", m_isDemo ? "true" : "false",
                   repository ? "true" : "false");
        return;
    }
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const QString unavailableStatus = QStringLiteral("Live sync unavailable · selected conversation still refreshes");
    const auto unavailable = [this, &unavailableStatus](const std::exception_ptr &error) {
        qCCritical(lcRelay, "live sync unavailable: %s", qUtf8Printable(errors::fullDescription(error)));
        relayOutageStatus = unavailableStatus;
        setStatus(unavailableStatus);
    };

    QHash<QString, QString> configuration;
    try {
        configuration = loadRelayConfiguration();
    } catch (...) {
        unavailable(std::current_exception());
        return;
    }
    const QString url = configuration.value(QStringLiteral("url"));
    const QUrl baseURL(url, QUrl::StrictMode);
    if (url.isEmpty() || !baseURL.isValid()) {
        // Said by the next refresh of the selection, which would otherwise promise a reconnection.
        relayOutageStatus = unavailableStatus;
        return;
    }
    const auto topic = configuration.constFind(QStringLiteral("topic"));

    std::shared_ptr<RelayClient> client;
    try {
        // The device record lives in the model's keychain, in the entry of the relay's origin.
        client = RelayClient::create(
            baseURL, topic == configuration.constEnd() ? std::nullopt : std::optional<QString>(topic.value()),
            RelayClient::allSpacesTarget(), relayToken(session, cache),
            std::make_shared<KeychainRelayStore>(KeychainRelayStore::origin(baseURL), m_environment.keychain),
            m_environment.http, m_environment.workspaceEvents, *m_environment.clock);
    } catch (...) {
        unavailable(std::current_exception());
        return;
    }
    relay = client;
    relayTask = TaskHandle::start([model = QPointer<AppModel>(this), session, cache, client](CancelToken token) {
        return runLiveSync(model, session, cache, client, std::move(token));
    });
}

std::function<QCoro::Task<RelayTokens>(CancelToken)> AppModel::relayToken(
    qint64 session, const std::shared_ptr<EncryptedRepository> &repository) {
    return [model = QPointer<AppModel>(this), session, weak = std::weak_ptr(repository)](CancelToken token) {
        return sessionTokens(model, session, weak, std::move(token));
    };
}

} // namespace orvane
