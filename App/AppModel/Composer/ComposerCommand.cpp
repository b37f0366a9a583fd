/*
 * Maps between command words and cases, with rawValue() as the one source of the words:
 * fromRawValue() compares against it, parse() goes through fromRawValue(), and the hash is built
 * on it. A new case needs an entry in allCases as well as in both switches, or no typed word will
 * ever find it.
 */
#include "App/AppModel/Composer/ComposerCommand.h"

#include "Platform/Text.h"

#include <QHashFunctions>

namespace orvane {

namespace {

// No white-space character lies outside the basic plane, so code units serve.
bool isSpaceAt(const QString &text, qsizetype index) {
    return text::isWhitespaceOrNewline(text.at(index).unicode());
}

} // namespace

// The comparison is case-sensitive; parse() lower-cases the word before it asks.
std::optional<ComposerCommand> ComposerCommand::fromRawValue(const QString &rawValue) {
    for (Case value : allCases) {
        if (ComposerCommand(value).rawValue() == rawValue)
            return ComposerCommand(value);
    }
    return std::nullopt;
}

std::optional<ComposerCommand::Parsed> ComposerCommand::parse(const QString &text) {
    if (!text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const qsizetype end = text.size();
    // For "/ Search  two words " the word starts at 2 and ends at 8; the rest from 9 is trimmed to
    // "two words".
    qsizetype wordStart = 1;
    // The bound is tested first because isSpaceAt() needs a valid index.
    while (wordStart < end && isSpaceAt(text, wordStart))
        ++wordStart;
    // A slash alone, or followed only by white space, names no command.
    if (wordStart == end)
        return std::nullopt;
    qsizetype wordEnd = wordStart;
    while (wordEnd < end && !isSpaceAt(text, wordEnd))
        ++wordEnd;
    // The whole word has to match, so "/meeting" finds nothing although it begins with "meet".
    const std::optional<ComposerCommand> command = fromRawValue(text.mid(wordStart, wordEnd - wordStart).toLower());
    if (!command)
        return std::nullopt;
    // Past the one white-space character that ends the word.
    const QString argument = wordEnd < end ? text::trimmed(text.mid(wordEnd + 1)) : QString();
    return Parsed{*command, argument};
}

QString ComposerCommand::rawValue() const {
    switch (m_case) {
    case meet:
        return QStringLiteral("meet");
    case search:
        return QStringLiteral("search");
    case attach:
        return QStringLiteral("attach");
    case new_:
        return QStringLiteral("new");
    case help:
        return QStringLiteral("help");
    }
    // Every case returns above, so only a value outside the enum could get here.
    Q_UNREACHABLE();
    return {};
}

QString ComposerCommand::suggestionDetail() const {
    switch (m_case) {
    case meet:
        return QStringLiteral("Open Google Meet options");
    case search:
        return QStringLiteral("Search this conversation · /search words");
    case attach:
        return QStringLiteral("Choose a file to attach");
    case new_:
        return QStringLiteral("Start a conversation or group");
    case help:
        return QStringLiteral("Show mention and command help");
    }
    Q_UNREACHABLE();
    return {};
}

// Equal commands have equal words, so the hash agrees with operator==.
std::size_t qHash(ComposerCommand command, std::size_t seed) {
    return qHash(command.rawValue(), seed);
}

} // namespace orvane
