#pragma once

#include <QString>
#include <QUrl>

namespace orvane {

class UserDefaults;

// The three OAuth endpoints. Their hosts are settings whose defaults are Google's own hosts;
// the paths are fixed.
struct OAuthEndpoints {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl revocationEndpoint;

    static constexpr const char *kDefaultAuthorizationHost = "accounts.google.com";
    static constexpr const char *kDefaultTokenHost = "oauth2.googleapis.com";
    // Settings keys of the three hosts.
    static constexpr const char *kAuthorizationHostKey = "OAuthAuthorizationHost";
    static constexpr const char *kTokenHostKey = "OAuthTokenHost";
    static constexpr const char *kRevocationHostKey = "OAuthRevocationHost";

    [[nodiscard]] static OAuthEndpoints google();
    // https URLs on the default port; a host that is not a plain host name is replaced by the
    // default, so a setting cannot smuggle a scheme, a port, a path or credentials in.
    [[nodiscard]] static OAuthEndpoints forHosts(const QString &authorizationHost, const QString &tokenHost,
                                                 const QString &revocationHost);
    // The hosts the settings name; a host not set is the default.
    [[nodiscard]] static OAuthEndpoints fromSettings(const UserDefaults &settings);

    friend bool operator==(const OAuthEndpoints &, const OAuthEndpoints &) = default;
};

} // namespace orvane
