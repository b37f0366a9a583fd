#pragma once

#include <QString>

#include <cstddef>

// Text rules shared by the records and the typed-input checks: canonical (NFC) equivalence,
// user-perceived characters (grapheme clusters) and the trim set of white space and line breaks.
namespace orvane::text {

[[nodiscard]] QString nfc(const QString &text);
[[nodiscard]] QString nfd(const QString &text);

// Texts are equal when their NFC forms are; the hash agrees with that equality.
[[nodiscard]] bool canonicallyEqual(const QString &a, const QString &b);
[[nodiscard]] std::size_t canonicalHash(const QString &text, std::size_t seed = 0);

// User-perceived characters (extended grapheme clusters).
[[nodiscard]] qsizetype characterCount(const QString &text);
// The first `count` characters of `text`, never splitting a cluster.
[[nodiscard]] QString prefixCharacters(const QString &text, qsizetype count);

// White space and line breaks: Unicode White_Space plus the line separators U+2028 and U+2029
// and NEL, the set trimmed from both ends of typed input.
[[nodiscard]] bool isWhitespaceOrNewline(char32_t codePoint);
[[nodiscard]] QString trimmed(const QString &text);

// Unicode's Emoji_Presentation: shown as an emoji without a variation selector.
[[nodiscard]] bool hasEmojiPresentation(char32_t codePoint);

} // namespace orvane::text
