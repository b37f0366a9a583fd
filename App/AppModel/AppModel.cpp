/*
 * Builds the application's model from its environment and ends start-up's cache read when the
 * model goes. The environment is stored first; settings, services and monitors are then made from
 * that stored copy in the header's declaration order. Once they exist, one connection ties the
 * conversation list's change signal to the helpers that track it.
 */
#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Conversations/ConversationPositions.h"
#include "App/AppModel/Session/AuthTokenProvider.h"
#include "App/AppModel/Session/StartCacheRead.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Auth/AuthService.h"
#include "Auth/KeychainCredentialStore.h"
#include "Chat/ChatService.h"
#include "Chat/KeychainItem.h"
#include "Platform/Clock.h"
#include "Platform/ConcurrencyLimiter.h"
#include "Platform/Reachability.h"
#include "Platform/SystemEvents.h"
#include "Relay/RelayClient.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// Dereferences the URL opener, HTTP client and clock, so the environment must carry all three.
std::unique_ptr<AuthService> makeAuthService(const AppModelEnvironment &environment) {
    KeychainItem item(QString::fromLatin1(KeychainCredentialStore::kService),
                      QString::fromLatin1(KeychainCredentialStore::kAccount), environment.keychain);
    return std::make_unique<AuthService>(std::make_unique<KeychainCredentialStore>(std::move(item)),
                                         *environment.urlOpener, *environment.http, *environment.clock);
}

} // namespace

// Initialisers read m_environment, not the parameter, which has already been moved from. A
// temporary directory "/tmp/x" gives previews "/tmp/x/OrvaneAttachmentPreview"; without one they
// get nullopt.
AppModel::AppModel(AppModelEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), auth(makeAuthService(m_environment)),
      attachments(std::make_unique<AttachmentPreviewController>(
          *m_environment.clock,
          m_environment.temporaryDirectory
              ? std::optional<QString>(*m_environment.temporaryDirectory + QStringLiteral("/OrvaneAttachmentPreview"))
              : std::nullopt,
          2, m_environment.previewImageDecoder)),
      reactionDetails(std::make_unique<ReactionDetailsStore>(*m_environment.clock)),
      readSyncSlots(std::make_unique<ConcurrencyLimiter>(kConcurrentReadSyncs)), relayStartedAt(m_environment.clock->wallNow()),
      conversationPositions(std::make_unique<ConversationPositions>(m_conversations)),
      network(m_environment.makeReachability()), systemEvents(m_environment.makeSystemEvents()),
      m_googleTokens(std::make_shared<AuthTokenProvider>(*auth)) {
    // Connected before anyone else can be, so on the model's thread this runs ahead of later
    // listeners, which then find the old positions already dropped.
    connect(this, &AppModel::conversationsChanged, this, [this] {
        conversationPositions->invalidate();
        conversationEdits.listChanged();
    });
}

// Defined here because the unique_ptr members need the complete types that the header only
// forward-declares.
AppModel::~AppModel() {
    // Start-up's cache read, should nothing have taken it over, stops before reading.
    if (m_startCacheRead)
        m_startCacheRead->cancel();
}

} // namespace orvane
