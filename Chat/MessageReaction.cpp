/*
 * Checks emoji texts, and saves, restores, compares and hashes reactions. The check stands apart
 * from the record: fromJson takes the emoji as stored, without running it.
 */
#include "Chat/MessageReaction.h"

#include "Chat/ChatError.h"
#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

void MessageReaction::validatedEmoji(const QString &emoji) {
    const ChatError invalid = ChatError::invalidInput(QStringLiteral("Choose a valid reaction emoji."));
    // The limit counts UTF-8 bytes, not characters: an emoji of four bytes fits 32 times, while a
    // 33rd makes 132 bytes and is refused. Trimming serves the blank test alone.
    if (text::trimmed(emoji).isEmpty() || emoji.toUtf8().size() > 128)
        throw invalid;
    // A tab, 0x09, is refused even between other characters, while the joiner U+200D passes, so
    // that emoji made of several joined ones are accepted.
    for (const char32_t scalar : emoji.toUcs4()) {
        if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x2028 || scalar == 0x2029)
            throw invalid;
    }
}

QJsonObject MessageReaction::toJson() const {
    QJsonObject object{{QStringLiteral("emoji"), emoji}, {QStringLiteral("count"), count}};
    insertOptional(object, QStringLiteral("ownReactionName"), ownReactionName);
    return object;
}

MessageReaction MessageReaction::fromJson(const JsonReader &reader) {
    return {reader.string(QStringLiteral("emoji")), reader.integer(QStringLiteral("count")),
            reader.optionalString(QStringLiteral("ownReactionName"))};
}

bool operator==(const MessageReaction &a, const MessageReaction &b) {
    return text::canonicallyEqual(a.emoji, b.emoji) && a.count == b.count
        && fields::sameText(a.ownReactionName, b.ownReactionName);
}

std::size_t qHash(const MessageReaction &reaction, std::size_t seed) {
    return RecordHasher(seed).add(reaction.emoji).add(reaction.count).add(reaction.ownReactionName).result();
}

} // namespace orvane
