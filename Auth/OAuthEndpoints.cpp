/*
 * Builds the three endpoint URLs from host names, with scheme and paths fixed in code. Every route
 * ends in forHosts(), and so in the host name check of endpoint(), whether the hosts are the
 * defaults, come from settings or are passed in. Outside the QA build the settings are not even
 * read.
 */
#include "Auth/OAuthEndpoints.h"

#include "Platform/BundleIdentity.h"
#include "Platform/UserDefaults.h"

#include <QRegularExpression>

namespace orvane {

namespace {

QUrl endpoint(const QString &host, const char *fallbackHost, const char *path) {
    // Letters, digits, hyphens and dots only: no user part, port, path or IP-literal brackets.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    // "Test.Local" is used as "test.local", while "localhost:8080" fails the pattern because of
    // its colon and gives way to the fallback host.
    const QString chosen = hostName.match(host).hasMatch() ? host.toLower() : QString::fromLatin1(fallbackHost);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(chosen);
    url.setPath(QString::fromLatin1(path));
    return url;
}

} // namespace

OAuthEndpoints OAuthEndpoints::google() {
    return forHosts(QString::fromLatin1(kDefaultAuthorizationHost), QString::fromLatin1(kDefaultTokenHost),
                    QString::fromLatin1(kDefaultTokenHost));
}

OAuthEndpoints OAuthEndpoints::forHosts(const QString &authorizationHost, const QString &tokenHost,
                                        const QString &revocationHost) {
    // A refused revocation host falls back to the default token host, not to the token host passed
    // in.
    return OAuthEndpoints{endpoint(authorizationHost, kDefaultAuthorizationHost, "/o/oauth2/v2/auth"),
                          endpoint(tokenHost, kDefaultTokenHost, "/token"),
                          endpoint(revocationHost, kDefaultTokenHost, "/revoke")};
}

OAuthEndpoints OAuthEndpoints::fromSettings(const UserDefaults &settings, bool qaBuild) {
    if (!qaBuild)
        return google();
    const auto host = [&settings](const char *key, const char *fallback) {
        // This default covers an unset key only; a value that is set but malformed is replaced
        // later, in endpoint().
        return settings.stringValue(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
    };
    return forHosts(host(kAuthorizationHostKey, kDefaultAuthorizationHost), host(kTokenHostKey, kDefaultTokenHost),
                    host(kRevocationHostKey, kDefaultTokenHost));
}

OAuthEndpoints OAuthEndpoints::fromSettings(const UserDefaults &settings) {
    return fromSettings(settings, bundle::isQABuild());
}

} // namespace orvane
