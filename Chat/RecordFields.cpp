/*
 * Holds the equality, reading and writing rules that the chat records share for optional texts and
 * URLs. The text from urlText is the common form: sameUrl compares it and insertOptionalUrl writes
 * it.
 */
#include "Chat/RecordFields.h"

#include "Platform/Text.h"

namespace orvane::fields {

bool sameText(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent here, so an absent a means two absent values, which are
    // equal.
    return !a || text::canonicallyEqual(*a, *b);
}

bool sameUrl(const QUrl &a, const QUrl &b) { return urlText(a) == urlText(b); }

bool sameUrl(const std::optional<QUrl> &a, const std::optional<QUrl> &b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameUrl(*a, *b);
}

QString urlText(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

QUrl readUrl(const JsonReader &reader, const QString &key) {
    const QString text = reader.string(key);
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        reader.fail(key, QStringLiteral("expected a URL"));
    return url;
}

std::optional<QUrl> readOptionalUrl(const JsonReader &reader, const QString &key) {
    // Only a key that has() reports as missing gives nullopt; an empty or malformed URL still
    // fails.
    if (!reader.has(key))
        return std::nullopt;
    return readUrl(reader, key);
}

void insertOptionalUrl(QJsonObject &object, const QString &key, const std::optional<QUrl> &url) {
    if (url)
        object.insert(key, urlText(*url));
}

} // namespace orvane::fields
