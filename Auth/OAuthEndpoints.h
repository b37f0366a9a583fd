#pragma once

#include <QString>
#include <QUrl>

namespace orvane {

class UserDefaults;

// The three OAuth endpoints: Google's own hosts, with fixed paths. Only the QA build lets its
// settings name other hosts; in a user's build, whoever can write the settings file must not be
// able to send the user's tokens elsewhere. Tests pass their hosts in directly (forHosts).
struct OAuthEndpoints {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl revocationEndpoint;

    static constexpr const char *kDefaultAuthorizationHost = "accounts.google.com";
    static constexpr const char *kDefaultTokenHost = "oauth2.googleapis.com";
    // Settings keys of the three hosts, read by the QA build only.
    static constexpr const char *kAuthorizationHostKey = "OAuthAuthorizationHost";
    static constexpr const char *kTokenHostKey = "OAuthTokenHost";
    static constexpr const char *kRevocationHostKey = "OAuthRevocationHost";

    [[nodiscard]] static OAuthEndpoints google();
    // https URLs on the default port; a host that is not a plain host name is replaced by the
    // default, so a setting cannot smuggle a scheme, a port, a path or credentials in.
    [[nodiscard]] static OAuthEndpoints forHosts(const QString &authorizationHost, const QString &tokenHost,
                                                 const QString &revocationHost);
    // In the QA build, the hosts the settings name, a host not set being the default; in any
    // other build, google() whatever the settings say.
    [[nodiscard]] static OAuthEndpoints fromSettings(const UserDefaults &settings, bool qaBuild);
    // The same for this build.
    [[nodiscard]] static OAuthEndpoints fromSettings(const UserDefaults &settings);

    friend bool operator==(const OAuthEndpoints &, const OAuthEndpoints &) = default;
};

} // namespace orvane
