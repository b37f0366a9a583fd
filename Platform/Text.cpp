#include "Platform/Text.h"

#include <QHash>
#include <QtGlobal>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utypes.h>

#include <memory>

namespace orvane::text {

namespace {

const icu::Normalizer2 *normalizer(bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance = composed ? icu::Normalizer2::getNFCInstance(status)
                                                : icu::Normalizer2::getNFDInstance(status);
    // The instances come from ICU's built-in data; failing to load them means a broken install.
    if (U_FAILURE(status) || !instance)
        qFatal("ICU normalisation data is unavailable: %s", u_errorName(status));
    return instance;
}

// The text's characters with their count, for ICU. Not utf16(): on text that is not its own (a
// literal, raw data) that makes a null-terminated copy in place, which a const reader must not
// do, and which a long list of such texts would keep for good.
const UChar *charactersOf(const QString &text) { return reinterpret_cast<const UChar *>(text.constData()); }

QString normalized(const QString &text, bool composed) {
    const icu::Normalizer2 *form = normalizer(composed);
    // Read-only alias: no copy unless the text actually changes.
    const icu::UnicodeString source(false, charactersOf(text), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (form->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = form->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

// ICU break iterators are costly to create and not thread-safe: one per thread, reused.
icu::BreakIterator *characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created)
            qFatal("ICU break iteration data is unavailable: %s", u_errorName(status));
        return created;
    }();
    return iterator.get();
}

// Calls `visit(end)` with the end offset of each grapheme cluster until it returns false.
template <typename Visit>
void forEachCharacterEnd(const QString &text, Visit visit) {
    if (text.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UText *utext = utext_openUChars(nullptr, charactersOf(text), text.size(), &status);
    icu::BreakIterator *iterator = characterIterator();
    iterator->setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        return;
    }
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (!visit(qsizetype(end)))
            break;
    }
    // Detach the iterator from the text before the UText goes away; the iterator keeps a
    // reference to the text it is given, so that must outlive it.
    static const icu::UnicodeString empty;
    iterator->setText(empty);
    utext_close(utext);
}

char32_t codePointAt(const QString &text, qsizetype index) {
    const QChar unit = text.at(index);
    if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(index + 1));
    return unit.unicode();
}

char32_t codePointBefore(const QString &text, qsizetype end) {
    const QChar unit = text.at(end - 1);
    if (unit.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(end - 2), unit);
    return unit.unicode();
}

} // namespace

QString nfc(const QString &text) {
    return normalized(text, true);
}

QString nfd(const QString &text) {
    return normalized(text, false);
}

bool canonicallyEqual(const QString &a, const QString &b) {
    return a == b || nfc(a) == nfc(b);
}

std::size_t canonicalHash(const QString &text, std::size_t seed) {
    return qHash(nfc(text), seed);
}

qsizetype characterCount(const QString &text) {
    qsizetype count = 0;
    forEachCharacterEnd(text, [&count](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString prefixCharacters(const QString &text, qsizetype count) {
    if (count <= 0)
        return QString();
    qsizetype taken = 0;
    qsizetype length = 0;
    forEachCharacterEnd(text, [&](qsizetype end) {
        length = end;
        return ++taken < count;
    });
    return text.left(length);
}

bool isWhitespaceOrNewline(char32_t codePoint) {
    return codePoint == 0x2028 || codePoint == 0x2029 || codePoint == 0x85
        || u_hasBinaryProperty(UChar32(codePoint), UCHAR_WHITE_SPACE);
}

QString trimmed(const QString &text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        const char32_t codePoint = codePointAt(text, start);
        if (!isWhitespaceOrNewline(codePoint))
            break;
        start += codePoint > 0xFFFF ? 2 : 1;
    }
    while (end > start) {
        const char32_t codePoint = codePointBefore(text, end);
        if (!isWhitespaceOrNewline(codePoint))
            break;
        end -= codePoint > 0xFFFF ? 2 : 1;
    }
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

bool hasEmojiPresentation(char32_t codePoint) {
    return u_hasBinaryProperty(UChar32(codePoint), UCHAR_EMOJI_PRESENTATION);
}

} // namespace orvane::text
