// Start-up's choice and its first cache read, begun before the window is built so that the key's
// derivation and the list's read go on while it is.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Session/StartCacheRead.h"
#include "Auth/AuthService.h"
#include "Demo/DemoChatService.h"
#include "Demo/QAScaleConfiguration.h"
#include "Store/EncryptedRepository.h"

#include <exception>

namespace orvane {

namespace {

// An absent directory is the model's own cache folder, for the early read and start-up alike, so
// that both name one cache the same way.
StartCacheRead::Target startCacheTarget(QString accountID, const std::optional<QString> &directory,
                                        std::optional<QByteArray> key, const std::optional<QString> &cacheDirectory) {
    return {std::move(accountID), directory ? directory : cacheDirectory, std::move(key)};
}

} // namespace

AppModel::StartChoice AppModel::chooseStart() {
    using Path = StartChoice::Path;
    if (m_environment.launch.hasSwitch(QStringLiteral("--qa-space")) && !qaSpaceID())
        return {Path::qaStopped, nullptr, std::nullopt};
    if (isIsolatedQA() || m_environment.launch.hasSwitch(QStringLiteral("--demo")))
        return {Path::demo, nullptr, std::nullopt};
    bool restored = false;
    try {
        restored = auth->restoreSession();
    } catch (...) {
        return {Path::restoreFailed, std::current_exception(), std::nullopt};
    }
    if (!restored)
        return {Path::signedOut, nullptr, std::nullopt};
    return {Path::restored, nullptr, loadCachedAccount()};
}

std::optional<QString> AppModel::qaScalePath() const {
    if (!isIsolatedQA() || !m_environment.launch.hasSwitch(QStringLiteral("--qa-scale")))
        return std::nullopt;
    return QAScaleConfiguration::environmentPath(m_environment.launch);
}

void AppModel::beginStart() {
    if (started || m_startChoice)
        return;
    m_startChoice = chooseStart();
    m_startupHeapRelease.start();
    // The caches start-up shows before its back end answers: the QA scale run's, or the last
    // account's under a restored sign-in.
    if (m_startChoice->path == StartChoice::Path::demo && qaScalePath())
        beginStartCacheRead(DemoChatService::workspaceAccount().id, qaDirectory(), qaEndToEndCacheKey());
    else if (m_startChoice->path == StartChoice::Path::restored && m_startChoice->cachedAccount)
        beginStartCacheRead(m_startChoice->cachedAccount->id, std::nullopt, std::nullopt);
}

EncryptedRepository::Environment AppModel::cacheEnvironment() const {
    EncryptedRepository::Environment environment;
    environment.keychain = m_environment.keychain;
    environment.clock = m_environment.clock;
    return environment;
}

void AppModel::beginStartCacheRead(QString accountID, std::optional<QString> directory,
                                   std::optional<QByteArray> key) {
    m_startCacheRead = std::make_shared<StartCacheRead>(
        startCacheTarget(std::move(accountID), directory, std::move(key), m_environment.cacheDirectory),
        cacheEnvironment());
}

QCoro::Task<std::shared_ptr<EncryptedRepositoryStartRead>>
AppModel::readCacheForStart(QString accountID, std::optional<QString> directory, std::optional<QByteArray> key) {
    const QPointer<AppModel> model(this);
    StartCacheRead::Target target =
        startCacheTarget(std::move(accountID), directory, std::move(key), m_environment.cacheDirectory);
    std::shared_ptr<StartCacheRead> begun = m_startCacheRead;
    if (!begun || begun->target() != target) {
        // Another cache's read ends before this one opens, so that no two reads of a file race.
        if (begun) {
            begun->cancel();
            try {
                co_await begun->wait();
            } catch (...) {
                // Its cache is not the one shown.
            }
            if (!model)
                throw CancellationError();
        }
        begun = std::make_shared<StartCacheRead>(std::move(target), model->cacheEnvironment());
        model->m_startCacheRead = begun;
    }
    std::exception_ptr failure;
    std::shared_ptr<EncryptedRepositoryStartRead> read;
    try {
        read = co_await begun->wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // Shown or failed, it is no longer start-up's to hand over.
    if (model && model->m_startCacheRead == begun)
        model->m_startCacheRead.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return read;
}

} // namespace orvane
