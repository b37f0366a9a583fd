#pragma once

#include "support/AsyncTestHelpers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvane::authtest {

// An unsigned JSON Web Token carrying `claims`.
[[nodiscard]] QString jwt(const QJsonObject &claims);

// What a browser got from the loopback listener; status 0 when it could not connect.
struct BrowserPage {
    int status = 0;
    QByteArray body;
};
// GETs `url` the way a browser would, over plain loopback HTTP.
[[nodiscard]] QCoro::Task<BrowserPage> browse(QUrl url);
// A raw request to the listener at `url`'s host and port; the whole answer, as sent.
[[nodiscard]] QCoro::Task<QByteArray> sendRaw(QUrl url, QByteArray request);

using orvane::Started;

} // namespace orvane::authtest
