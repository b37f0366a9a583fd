#pragma once

#include "Platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Field rules shared by the chat records: canonical text equality for optional texts, URLs
// compared and written by their full encoded text, strict reading of URL fields, lists of
// records, and enumerations written as their case names.
namespace orvane::fields {

[[nodiscard]] bool sameText(const std::optional<QString> &a, const std::optional<QString> &b);
[[nodiscard]] bool sameUrl(const QUrl &a, const QUrl &b);
[[nodiscard]] bool sameUrl(const std::optional<QUrl> &a, const std::optional<QUrl> &b);

[[nodiscard]] QString urlText(const QUrl &url);
// A non-empty, valid absolute or relative URL; anything else fails naming the key.
[[nodiscard]] QUrl readUrl(const JsonReader &reader, const QString &key);
[[nodiscard]] std::optional<QUrl> readOptionalUrl(const JsonReader &reader, const QString &key);
void insertOptionalUrl(QJsonObject &object, const QString &key, const std::optional<QUrl> &url);

template <typename Record>
[[nodiscard]] QJsonArray jsonArray(const QList<Record> &records) {
    QJsonArray array;
    for (const Record &record : records)
        array.append(record.toJson());
    return array;
}

// The case at the index of `text` in `names`, the case names in declaration order.
template <typename Enum>
[[nodiscard]] std::optional<Enum> caseNamed(const QStringList &names, const QString &text) {
    const qsizetype index = names.indexOf(text);
    if (index < 0)
        return std::nullopt;
    return static_cast<Enum>(index);
}

} // namespace orvane::fields
