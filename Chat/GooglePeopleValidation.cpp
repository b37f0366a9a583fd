/*
 * Checks the people picked for a conversation and turns them into "users/…" member names. A typed
 * address is trimmed, checked against the email syntax and made into a person; a finished
 * selection is then checked again as a whole, emails included, because its people may also come
 * from elsewhere. Search text takes a separate path that trims it, rejects it or finds it too
 * short. No state is kept between calls, and bad input is thrown as a ChatError.
 */
#include "Chat/GooglePeopleValidation.h"

#include "Chat/ChatError.h"
#include "Platform/Text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <unicode/uchar.h>

namespace orvane::GooglePeopleValidation {

namespace {

constexpr qsizetype kMaximumEmailCharacters = 254;
constexpr qsizetype kMaximumSelection = 49;
constexpr qsizetype kMaximumPrefixCharacters = 200;
constexpr qsizetype kMinimumPrefixCharacters = 2;

ChatError selectionRepeated() { return ChatError::invalidInput(QStringLiteral("Choose each person only once.")); }

// Every code point has a numeric value, not only the ASCII digits.
bool isNumeric(const QString &text) {
    const QList<uint> scalars = text.toUcs4();
    // The empty check is needed because all_of is true for an empty range: without it the id
    // "users/" would pass as a directory id.
    return !scalars.isEmpty() && std::all_of(scalars.begin(), scalars.end(), [](uint scalar) {
        return u_getNumericValue(static_cast<UChar32>(scalar)) != U_NO_NUMERIC_VALUE;
    });
}

bool hasControlCharacter(const QString &text) {
    // Goes by code point, since some format characters lie beyond the 16-bit range and would
    // appear as two surrogates.
    for (const uint scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(scalar));
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

bool isValidEmail(const QString &text) {
    // Anchored at the very end: "$" would also accept a trailing line feed.
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+\\z"));
    if (text::characterCount(text) > kMaximumEmailCharacters)
        return false;
    if (!pattern.match(text).hasMatch())
        return false;
    if (text.contains(QLatin1String("..")) || text.startsWith(QLatin1Char('.')) || text.contains(QLatin1String(".@")))
        return false;
    // The pattern lets these three through before the @, but the address becomes part of a
    // "users/" name, where a slash would start another segment.
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('?')) && !text.contains(QLatin1Char('#'));
}

ChatPerson person(const QString &email) {
    const QString address = text::trimmed(email);
    if (!isValidEmail(address))
        throw ChatError::invalidInput(QStringLiteral("Enter a complete email address, such as alex.morgan@example.com."));
    return {QStringLiteral("users/") + address.toLower(), address, address, std::nullopt};
}

QStringList memberNames(const QList<ChatPerson> &people) {
    if (people.isEmpty() || people.size() > kMaximumSelection)
        throw ChatError::invalidInput(QStringLiteral("Choose one person, or 2–49 people for a group."));
    // Compared in canonical form, as the records compare their texts.
    QSet<QString> idsSeen;
    QSet<QString> namesMade;
    QStringList names;
    for (const ChatPerson &chosen : people) {
        if (chosen.id.isEmpty())
            throw selectionRepeated();
        const QString id = text::nfc(chosen.id.toLower());
        if (idsSeen.contains(id))
            throw selectionRepeated();
        idsSeen.insert(id);

        QString name;
        if (chosen.email) {
            if (!isValidEmail(*chosen.email))
                throw ChatError::invalidInput(QStringLiteral("A selected email address is invalid."));
            name = QStringLiteral("users/") + chosen.email->toLower();
        } else {
            // Exactly two pieces are required, so "users/12/3" fails, as does "Users/12", since
            // the prefix is compared with its case.
            const QStringList pieces = chosen.id.split(QLatin1Char('/'), Qt::KeepEmptyParts);
            if (pieces.size() != 2 || pieces.at(0) != QLatin1String("users") || !isNumeric(pieces.at(1)))
                throw ChatError::invalidInput(
                    QStringLiteral("Choose a directory person or enter an exact email address."));
            name = chosen.id;
        }
        const QString canonicalName = text::nfc(name);
        if (namesMade.contains(canonicalName))
            throw selectionRepeated();
        namesMade.insert(canonicalName);
        names.append(name);
    }
    return names;
}

std::optional<QString> searchPrefix(const QString &text) {
    const QString prefix = text::trimmed(text);
    if (text::characterCount(prefix) > kMaximumPrefixCharacters || hasControlCharacter(prefix))
        throw ChatError::invalidInput(QStringLiteral("Use a name or email prefix of at most 200 characters."));
    // Tested after the throwing checks, so short text is not an error, yet a lone control
    // character left by trimming still throws.
    if (text::characterCount(prefix) < kMinimumPrefixCharacters)
        return std::nullopt;
    return prefix;
}

} // namespace orvane::GooglePeopleValidation
