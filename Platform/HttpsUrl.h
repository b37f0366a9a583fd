#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

namespace orvane {

// An https URL of an API host: the path is sent percent-encoded, so "%", "?", "#" and the like in
// it never act as syntax; the query items go in key order with every reserved character encoded,
// "+" (which servers read as a space), "&", "=" and ";" included.
[[nodiscard]] QUrl httpsUrl(const QString &host, const QString &path, const QMap<QString, QString> &query);

} // namespace orvane
