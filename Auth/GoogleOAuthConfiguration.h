#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The OAuth client of an installed (desktop) application, as Google issues it in its
// downloadable client file: {"installed": {"client_id": …, "client_secret": …, …}}.
// Neither value is ever logged.
struct GoogleOAuthConfiguration {
    // Exactly as read; never empty or only white space.
    QString clientID;
    std::optional<QString> clientSecret;

    // Every structural or type problem becomes AuthError::configuration.
    [[nodiscard]] static GoogleOAuthConfiguration fromJson(const QJsonObject &object);
    [[nodiscard]] static GoogleOAuthConfiguration decode(const QByteArray &json);
    [[nodiscard]] QJsonObject toJson() const;

    friend bool operator==(const GoogleOAuthConfiguration &, const GoogleOAuthConfiguration &) = default;
};

} // namespace orvane
