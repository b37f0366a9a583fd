/*
 * Builds suggestion rows from a member, everyone or a command. Only a member row carries a member
 * and only a command row a command; the row for everyone has neither, so it is recognised by its
 * id.
 */
#include "App/Composer/ComposerSuggestion.h"

#include "App/AppModel/Composer/MentionToken.h"

namespace orvane {

ComposerSuggestion ComposerSuggestion::forMember(const ChatMember &member) {
    QString detail;
    if (member.email)
        detail = *member.email;
    else if (member.type == QStringLiteral("BOT"))
        detail = QStringLiteral("Chat app");
    else
        detail = QStringLiteral("Conversation member");
    return {member.id, member.name, detail, member, std::nullopt};
}

ComposerSuggestion ComposerSuggestion::forEveryone() {
    return {kEveryoneMentionID.toString(), QStringLiteral("all"), QStringLiteral("Notify everyone in this conversation"),
            std::nullopt, std::nullopt};
}

ComposerSuggestion ComposerSuggestion::forCommand(ComposerCommand command) {
    // The slash belongs to the id as well: a raw value of "help" gives "/help" for both.
    const QString title = QLatin1Char('/') + command.rawValue();
    return {title, title, command.suggestionDetail(), std::nullopt, command};
}

} // namespace orvane
