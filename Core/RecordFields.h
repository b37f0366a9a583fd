#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// Field rules shared by the chat records: canonical text equality for optional texts, URLs
// compared and written by their full encoded text, and strict reading of URL fields.
namespace orvane::fields {

[[nodiscard]] bool sameText(const std::optional<QString> &a, const std::optional<QString> &b);
[[nodiscard]] bool sameUrl(const QUrl &a, const QUrl &b);
[[nodiscard]] bool sameUrl(const std::optional<QUrl> &a, const std::optional<QUrl> &b);

[[nodiscard]] QString urlText(const QUrl &url);
// A non-empty, valid absolute or relative URL; anything else fails naming the key.
[[nodiscard]] QUrl readUrl(const JsonReader &reader, const QString &key);
[[nodiscard]] std::optional<QUrl> readOptionalUrl(const JsonReader &reader, const QString &key);
void insertOptionalUrl(QJsonObject &object, const QString &key, const std::optional<QUrl> &url);

} // namespace orvane::fields
