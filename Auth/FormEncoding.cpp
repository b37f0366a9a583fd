/*
 * Builds a form body by percent-encoding names and values alike.
 */
#include "Auth/FormEncoding.h"

#include <QUrl>

namespace orvane::formencoding {

QByteArray encodeValue(const QString &value) {
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("/"));
}

QByteArray encode(const Fields &fields) {
    QByteArray result;
    for (const auto &[name, value] : fields) {
        // The separator goes before each pair but the first, so an empty list gives empty bytes.
        if (!result.isEmpty())
            result.append('&');
        result.append(encodeValue(name)).append('=').append(encodeValue(value));
    }
    return result;
}

} // namespace orvane::formencoding
