/*
 * Supplies the stored and configured values that starting, signing in and signing out depend on:
 * the account remembered in the keychain, the relay's settings, and the space, folder and cache
 * key of QA runs. The QA space and folder are worked out at the first request and kept in the
 * model, while the other values are looked up again at each call. Failures are treated
 * differently: reading the account turns them into "no account", but storing it or loading the
 * relay settings lets them reach the caller, and signOut() handles both.
 */
#include "App/AppModel/AppModel.h"

#include "Chat/KeychainItem.h"
#include "Platform/BundleIdentity.h"
#include "Platform/ConfigFile.h"
#include "Platform/Crypto.h"
#include "Platform/Json.h"
#include "Platform/Logging.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "Platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace orvane {

KeychainItem AppModel::cachedAccountItem() const {
    return KeychainItem(QString::fromLatin1(kCachedAccountService), QString::fromLatin1(kCachedAccountAccount),
                        m_environment.keychain);
}

// An absent item, a failed keychain read and data that does not parse all give nullopt, so a
// caller cannot tell them apart.
std::optional<ChatAccount> AppModel::loadCachedAccount() const {
    try {
        const std::optional<QByteArray> data = cachedAccountItem().read(true);
        if (!data)
            return std::nullopt;
        return ChatAccount::fromJson(JsonReader::parse(*data));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Passing nullopt removes the item instead of writing an empty one. Exceptions are not caught
// here; signOut() counts one as a keychain failure and tells the user.
void AppModel::storeCachedAccount(const std::optional<ChatAccount> &account) const {
    if (!account) {
        cachedAccountItem().remove();
        return;
    }
    cachedAccountItem().write(QJsonDocument(account->toJson()).toJson(QJsonDocument::Compact));
}

QStringList AppModel::relayConfigurationPaths() const {
    return ConfigFile::searchPaths(QStringLiteral("Relay.json"), m_environment.installedDataDirectory, isIsolatedQA(),
                                   m_environment.currentDirectory);
}

// Callers must expect exceptions from reading or parsing. A key the file lacks is simply missing
// from the result: signOut() then gets an empty "url" and forgets no device.
QHash<QString, QString> AppModel::loadRelayConfiguration() const {
    const JsonReader reader = JsonReader::parse(ConfigFile::read(relayConfigurationPaths()));
    QHash<QString, QString> configuration;
    for (auto member = reader.object().begin(); member != reader.object().end(); ++member) {
        if (!member.value().isString())
            reader.fail(member.key(), QStringLiteral("expected a string"));
        configuration.insert(member.key(), member.value().toString());
    }
    return configuration;
}

bool AppModel::isIsolatedQA() const {
    return bundle::isIsolatedQA(m_environment.bundleIdentifier);
}

const std::optional<QString> &AppModel::qaSpaceID() {
    // Two levels of optional: the outer one is empty until the first call, the inner one when
    // there is no usable space. A missing file is therefore remembered too, and not looked for
    // again.
    if (!m_qaSpaceID)
        m_qaSpaceID = [this]() -> std::optional<QString> {
            if (!m_environment.launch.hasSwitch(QStringLiteral("--qa-space")))
                return std::nullopt;
            QFile file(QDir(m_environment.currentDirectory).filePath(QStringLiteral("Config/TestSpace.json")));
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            // Malformed JSON gives a null document, whose object is empty, so the check below
            // covers it as well.
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
            const QJsonValue spaceID = document.object().value(QStringLiteral("spaceID"));
            if (!document.isObject() || !spaceID.isString())
                return std::nullopt;
            return spaceID.toString();
        }();
    return *m_qaSpaceID;
}

const QString &AppModel::qaDirectory() {
    // The name must stay the same for the model's lifetime: startDemo() asks for it twice, for the
    // fixture's anchor and for the cache, and a second random name would separate them.
    if (!m_qaDirectory) {
        const std::optional<QString> configured =
            m_environment.launch.environmentValue(QStringLiteral("ORVANE_QA_DIRECTORY"));
        m_qaDirectory = configured ? *configured
                                   : temporaryDirectory() + QStringLiteral("/OrvaneQA-") + newUuidString();
    }
    return *m_qaDirectory;
}

QByteArray AppModel::qaEndToEndCacheKey() const {
    const std::optional<QByteArray> configured =
        m_environment.defaults->dataValue(QString::fromLatin1(kQAEndToEndCacheKeyKey));
    // A stored key of any other length, say 31 bytes, is ignored. The SHA-256 fallback is 32 bytes
    // long too, so callers get one size either way.
    if (configured && configured->size() == 32)
        return *configured;
    // The built-in key of these throwaway demo caches, the same on every run.
    return crypto::sha256(QByteArrayLiteral("Orvane QA end-to-end cache"));
}

QString AppModel::temporaryDirectory() const {
    if (m_environment.temporaryDirectory)
        return *m_environment.temporaryDirectory;
    // Only a PathError leads to the system's shared temporary folder; other exceptions go on to
    // the caller.
    try {
        return Paths::temporaryDirectory();
    } catch (const PathError &error) {
        // The folder's random name, checked when the cache creates it, keeps others out.
        qCWarning(lcGeneral) << "No private temporary folder:" << error.what();
        return QDir::tempPath();
    }
}

} // namespace orvane
