// Sign-out: the session ends and the account's local data goes with it.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Auth/AuthService.h"
#include "Chat/ChatService.h"
#include "App/AppModel/Session/StartCacheRead.h"
#include "Relay/RelayClient.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

void cancel(const std::optional<TaskHandle> &task) {
    if (task)
        task->cancel();
}

} // namespace

// Runs to its end whatever fails on the way; only the cache and the keychain report.
QCoro::Task<void> AppModel::signOut() {
    if (m_signingOut)
        co_return;
    setSigningOut(true);
    std::shared_ptr<EncryptedRepository> cache = repository;
    // A cache start-up is still opening is this session's too: it is destroyed once open. A
    // start-up yet to come chooses again.
    const std::shared_ptr<StartCacheRead> startRead = std::exchange(m_startCacheRead, nullptr);
    m_startChoice.reset();
    const bool wasDemo = m_isDemo;
    const std::optional<ChatDraft> draft = currentDraft();
    bool keychainFailed = false;

    attachments->reset();
    cancel(identityTask);
    cancel(inventoryMetadataTask);
    cancel(conversationNamesTask);
    cancel(draftTask);
    cancel(searchTask);
    cancel(relayTask);
    cancel(pollingTask);
    pollingTask.reset();

    const QPointer<AppModel> model(this);
    if (startRead && !cache) {
        try {
            const std::shared_ptr<EncryptedRepositoryStartRead> read = co_await startRead->wait();
            cache = std::exchange(read->repository, nullptr);
        } catch (...) {
            // Nothing was opened.
        }
        if (!model)
            co_return;
    }
    if (draft && cache) {
        try {
            co_await cache->saveDraft(*draft);
        } catch (...) {
            // The cache is destroyed below anyway.
        }
    }
    if (!model)
        co_return;

    if (const std::shared_ptr<RelayClient> client = model->relay) {
        try {
            co_await client->logout(true, CancelToken::none());
        } catch (...) {
            // The client is released whatever the relay said.
        }
        if (!model)
            co_return;
        // The logout removes the device key itself, unless its keychain step failed: then this
        // second try is what keeps the key from staying behind.
        try {
            RelayClient::forgetDevice(client->baseURL(), model->m_environment.keychain);
        } catch (...) {
            keychainFailed = true;
        }
    } else if (!wasDemo) {
        try {
            const QUrl origin(model->loadRelayConfiguration().value(QStringLiteral("url")), QUrl::StrictMode);
            if (origin.isValid() && !origin.isEmpty())
                RelayClient::forgetDevice(origin, model->m_environment.keychain);
        } catch (...) {
            // Without a readable configuration there is no device key to name.
        }
    }
    if (!model)
        co_return;
    model->relay.reset();
    model->relayHealthy = false;
    model->relayOutageStatus.reset();
    model->resetSessionCaches();
    ++model->sessionVersion;
    if (ChatNotifications *notifications = model->m_environment.notifications)
        notifications->reset();

    if (cache) {
        bool destroyed = true;
        try {
            co_await cache->destroy();
        } catch (...) {
            destroyed = false;
        }
        if (!model)
            co_return;
        if (!destroyed)
            model->setIssue(
                QStringLiteral("Managed data could not be removed. Sign-out will still remove Google authorization."));
    }

    if (!wasDemo) {
        try {
            model->storeCachedAccount(std::nullopt);
        } catch (...) {
            keychainFailed = true;
        }
        co_await model->auth->signOut();
        if (!model)
            co_return;
        keychainFailed = keychainFailed || model->auth->signOutPersistenceFailed();
    }

    model->resetSignedOutState(keychainFailed);
}

void AppModel::resetSignedOutState(bool keychainFailed) {
    setInFlightSends({});
    // The per-conversation send chains are dropped, not cancelled.
    sendTails.clear();
    setSearchingGoogle(false);
    setBusy(false);
    setAccount(std::nullopt);
    repository.reset();
    service.reset();
    setConversations({});
    setMessages({});
    setThreadMessages({});
    threadVersion = QUuid::createUuid();
    setThreadOlderToken(std::nullopt);
    setLoadingOlderThread(false);
    setThread(std::nullopt);
    setSelectedID(std::nullopt);
    setPendingOperations({});
    setCachedResults({});
    setRemoteResults({});
    loadDraftIntoComposer(std::nullopt);
    setIsDemo(false);
    setStatus(keychainFailed ? QStringLiteral("Signed out, but some keyring items could not be removed")
                             : QStringLiteral("Signed out"));
    setMembers({});
    setOlderToken(std::nullopt);
    setIsViewingLatestMessages(false);
    setSelectedSearchMessage(std::nullopt);
    setSearchVisible(false);
    setSearchText(QString());
    setSearchSender(QString());
    setSearchSpace(std::nullopt);
    setRemoteSearchError(std::nullopt);
    setRemoteSearchToken(std::nullopt);
    setRemoteSearchState(QStringLiteral("Press Return to search Google"));
    setEditCandidate(std::nullopt);
    setDeleteCandidate(std::nullopt);
    setEditingText(QString());
    setPalette(false);
    setMeetingSheet(false);
    setJoinSheet(false);
    setNewDMSheet(false);
    qaSeed.reset();
    setUnlistedCreated(QString());
    setSigningOut(false);
}

} // namespace orvane
