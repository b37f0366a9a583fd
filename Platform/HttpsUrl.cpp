#include "Platform/HttpsUrl.h"

#include <QByteArray>

namespace orvane {

QUrl httpsUrl(const QString &host, const QString &path, const QMap<QString, QString> &query) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(path, QUrl::DecodedMode);
    if (!query.isEmpty()) {
        // Encoded here, not by QUrl, which would leave "+", "&", "=" and ";" of a value as they are.
        QByteArray encoded;
        for (auto it = query.constBegin(); it != query.constEnd(); ++it) {
            if (!encoded.isEmpty())
                encoded += '&';
            encoded += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return url;
}

} // namespace orvane
