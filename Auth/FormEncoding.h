#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// application/x-www-form-urlencoded bodies and query strings for the OAuth requests. Every
// value is percent-encoded except unreserved characters and "/", so "+", "&", "=" and spaces in
// a token or secret reach the server as the characters they are.
namespace orvane::formencoding {

using Fields = QList<std::pair<QString, QString>>;

[[nodiscard]] QByteArray encodeValue(const QString &value);
// "name=value&name=value", in the order given.
[[nodiscard]] QByteArray encode(const Fields &fields);

} // namespace orvane::formencoding
