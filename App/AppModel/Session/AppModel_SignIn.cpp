// Signing in to a Google account, and the Google client's way to the sign-in service's tokens.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Auth/AuthError.h"
#include "Auth/AuthService.h"
#include "Auth/GoogleOAuthConfiguration.h"
#include "Auth/OAuthClientFile.h"
#include "Google/GoogleChatService.h"
#include "Google/GoogleTokenProvider.h"

namespace orvane {

std::function<QCoro::Task<QString>()> AppModel::googleAccessToken() const {
    return orvane::googleAccessToken(m_googleTokens);
}

std::function<QCoro::Task<>()> AppModel::googleTokenRejected() const {
    return orvane::googleTokenRejected(m_googleTokens);
}

std::shared_ptr<ChatService> AppModel::makeGoogleService() const {
    return std::make_shared<GoogleChatService>(googleAccessToken(), *m_environment.http, googleTokenRejected(),
                                               m_environment.googleEndpoints, *m_environment.clock);
}

QCoro::Task<void> AppModel::signIn() {
    if (m_signingOut)
        co_return;
    if (isIsolatedQA()) {
        setIssue(QStringLiteral("The isolated QA app uses synthetic accounts only."));
        co_return;
    }
    resetSessionCaches();
    const qint64 session = ++sessionVersion;
    // The previous session's server search can no longer clear it, and would block every new one.
    setSearchingGoogle(false);
    if (inventoryMetadataTask)
        inventoryMetadataTask->cancel();
    if (conversationNamesTask)
        conversationNamesTask->cancel();
    setBusy(true);

    const QPointer<AppModel> model(this);
    std::exception_ptr failure;
    try {
        const QByteArray content = OAuthClientFile::read(OAuthClientFile::searchPaths(
            m_environment.installedDataDirectory, isIsolatedQA(), m_environment.currentDirectory));
        std::optional<GoogleOAuthConfiguration> configuration;
        try {
            configuration = GoogleOAuthConfiguration::decode(content);
        } catch (...) {
            throw AuthError(AuthError::configuration);
        }
        co_await auth->signIn(*configuration, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    if (failure) {
        if (model->isCurrent(session, nullptr))
            model->setIssue(errors::userFacingDescription(failure));
        model->clearFlagIfCurrent(&AppModel::setBusy, session);
        co_return;
    }
    // A sign-in overtaken while the browser was open installs nothing; the session it stored is
    // restored at the next start.
    if (!model->isCurrent(session, nullptr)) {
        model->clearFlagIfCurrent(&AppModel::setBusy, session);
        co_return;
    }
    model->setIsDemo(false);
    model->service = model->makeGoogleService();
    co_await model->bootstrap();
    if (model)
        model->clearFlagIfCurrent(&AppModel::setBusy, session);
}

} // namespace orvane
