#include "AuthTestSupport.h"

#include "Platform/Crypto.h"

#include <QJsonDocument>

namespace orvane::authtest {

QString jwt(const QJsonObject &claims) {
    const QByteArray header = QJsonDocument(QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}}).toJson(QJsonDocument::Compact);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    return crypto::base64Url(header) + "." + crypto::base64Url(payload) + "." + crypto::base64Url("signature");
}

} // namespace orvane::authtest
