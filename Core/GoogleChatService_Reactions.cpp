// Adding and removing reactions, the people who reacted, and the user's own reactions.

#include "Core/GoogleChatService.h"

#include "Core/ChatError.h"
#include "Core/GoogleResourceShape.h"

#include <QHash>

#include <algorithm>

namespace orvane {

namespace {

const QString kSpacePrefix = QStringLiteral("spaces/");
// Both slashes belong to the marker, so the text before it is the complete space name, with no
// slash left at its end.
const QString kMessagesMarker = QStringLiteral("/messages/");

QString textOf(const GoogleObject &object, const QString &key) {
    return object.rawString(key).value_or(QString());
}

// A missing object reads as an empty one, so a nested lookup such as emoji, then unicode, ends in
// an empty string without a check at each level.
GoogleObject objectOf(const GoogleObject &object, const QString &key) {
    return object.object(key).value_or(GoogleObject());
}

// A message or reaction name cut down to its conversation: "spaces/A/messages/B/reactions/C" gives
// "spaces/A". A name without the marker comes back whole.
QString spaceOf(const QString &name) {
    const qsizetype marker = name.indexOf(kMessagesMarker);
    return marker < 0 ? name : name.left(marker);
}

// "spaces/{space}/messages/{message}/reactions/{reaction}" and nothing else: a DELETE of a
// malformed name must never reach the message or the conversation.
void requireReactionName(const QString &name) {
    GoogleChatService::validateResourceName(name, kSpacePrefix);
    const QStringList shape{QStringLiteral("spaces"), QStringLiteral("messages"), QStringLiteral("reactions")};
    if (!hasGoogleResourceShape(name, shape))
        throw ChatError::invalidInput(QStringLiteral("Invalid Google resource name."));
}

} // namespace

QCoro::Task<MessageReaction> GoogleChatService::react(QString messageName, QString emoji, CancelToken token) {
    validateResourceName(messageName, kSpacePrefix);
    co_await paceWrite(spaceOf(messageName), token);

    const QString path = QStringLiteral("/v1/") + messageName + QStringLiteral("/reactions");
    const Query noQuery;
    const QJsonObject body{{QStringLiteral("emoji"), QJsonObject{{QStringLiteral("unicode"), emoji}}}};
    const GoogleObject response = co_await request(path, "POST", noQuery, body, m_endpoints.chatAPI, true, token);
    MessageReaction reaction;
    reaction.emoji = emoji;
    // This counts the new reaction alone; totals over everyone who reacted come from
    // ownReactions().
    reaction.count = 1;
    reaction.ownReactionName = textOf(response, QStringLiteral("name"));
    co_return reaction;
}

QCoro::Task<> GoogleChatService::removeReaction(QString reactionName, CancelToken token) {
    // A malformed name throws here, before paceWrite() waits and before any request goes out.
    requireReactionName(reactionName);
    co_await paceWrite(spaceOf(reactionName), token);

    const QString path = QStringLiteral("/v1/") + reactionName;
    const Query noQuery;
    co_await request(path, "DELETE", noQuery, std::nullopt, m_endpoints.chatAPI, true, token);
}

QCoro::Task<QList<MessageReaction>> GoogleChatService::ownReactions(QString messageName, CancelToken token) {
    validateResourceName(messageName, kSpacePrefix);

    // The page function runs only while forEachPage is awaited below, so it may refer to locals.
    QHash<QString, MessageReaction> tally;
    const QString path = QStringLiteral("/v1/") + messageName + QStringLiteral("/reactions");
    // Adds one page of reactions to the tally. The return type has to be written out, since a
    // coroutine lambda cannot have it deduced.
    PageFunction page = [this, &tally, &path, &token](std::optional<QString> pageToken)
        -> QCoro::Task<std::optional<GoogleObject>> {
        Query query{{QStringLiteral("pageSize"), QStringLiteral("200")}};
        if (pageToken)
            query.insert(QStringLiteral("pageToken"), *pageToken);
        const GoogleObject response =
            co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
        for (const GoogleObject &reaction : response.objects(QStringLiteral("reactions"))) {
            const QString unicode = textOf(objectOf(reaction, QStringLiteral("emoji")), QStringLiteral("unicode"));
            // A reaction that carries no unicode emoji has no key to be counted under and is left
            // out.
            if (unicode.isEmpty())
                continue;
            MessageReaction &entry = tally[unicode];
            entry.emoji = unicode;
            entry.count += 1;
            const QString user = textOf(objectOf(reaction, QStringLiteral("user")), QStringLiteral("name"));
            // Without the check for an empty m_ownID, a reaction that names no user would read as
            // an empty string, match it and pass for the user's own.
            if (user == QLatin1String("users/me") || (!m_ownID.isEmpty() && user == m_ownID)) {
                const QString name = textOf(reaction, QStringLiteral("name"));
                entry.ownReactionName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
            }
        }
        co_return response;
    };
    co_await forEachPage(std::move(page));

    QList<MessageReaction> reactions = tally.values();
    // A hash yields its values in no fixed order, so they are sorted for a repeatable answer. The
    // order is by code point: compared as UTF-16, U+1F44D would come before U+FF01, because its
    // first unit is 0xD83D.
    std::stable_sort(reactions.begin(), reactions.end(), [](const MessageReaction &a, const MessageReaction &b) {
        return a.emoji.toUcs4() < b.emoji.toUcs4();
    });
    co_return reactions;
}

} // namespace orvane
