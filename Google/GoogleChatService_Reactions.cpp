// Adding and removing reactions, the people who reacted, and the user's own reactions.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GoogleFilterValue.h"
#include "Google/GoogleResourceShape.h"
#include "Platform/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// Adds and removes reactions, lists the people behind one emoji, and tallies a message's reactions
// while marking the user's own. Writes check the exact resource shape and await paceWrite() before
// the request. reactionParticipants() reads and extends the m_identities cache that message
// decoding also uses, then asks resolveIdentities() for better details, and gives up if
// m_identityEpoch changes meanwhile. The reaction name returned by react() or ownReactions() is
// what removeReaction() needs.
const QString kSpacePrefix = QStringLiteral("spaces/");
const QString kBotType = QStringLiteral("BOT");
const QString kAnonymousName = QStringLiteral("Unavailable participant");
// Reactions of one participant page that are looked at; the rest of an oversized answer is not.
constexpr qsizetype kParticipantReactionLimit = 200;

// A missing value reads as empty text, so the loops below can reject absent and empty fields with
// one test.
QString textOf(const GoogleObject &object, const QString &key) {
    return object.rawString(key).value_or(QString());
}

GoogleObject objectOf(const GoogleObject &object, const QString &key) {
    return object.object(key).value_or(GoogleObject());
}

// Writes take names of exactly these shapes: a reaction added to a malformed message name, or a
// DELETE of a malformed reaction name, must never reach a parent or another resource.
const QStringList kMessageShape{QStringLiteral("spaces"), QStringLiteral("messages")};
const QStringList kReactionShape{QStringLiteral("spaces"), QStringLiteral("messages"), QStringLiteral("reactions")};

// Exactly "spaces/{space}/messages/{message}" with no white space anywhere.
bool isMessageName(const QString &name) {
    // "spaces/A/messages/B" gives four pieces, while a trailing slash gives five and fails. The
    // size is tested first, so the indexed pieces exist when they are read.
    const QStringList pieces = name.split(u'/');
    if (pieces.size() != 4 || pieces[0] != QLatin1String("spaces") || pieces[1].isEmpty()
        || pieces[2] != QLatin1String("messages") || pieces[3].isEmpty())
        return false;
    // Converted to code points so that a character stored as a surrogate pair is tested as one
    // character, not as two halves.
    const QList<uint> scalars = name.toUcs4();
    return std::none_of(scalars.cbegin(), scalars.cend(),
                        [](uint scalar) { return text::isWhitespaceOrNewline(char32_t(scalar)); });
}

} // namespace

// The result describes just the reaction added here: its count of 1 is not the message's total, so
// a caller showing totals has to merge it.
QCoro::Task<MessageReaction> GoogleChatService::react(QString messageName, QString emoji, CancelToken token) {
    requireResourceShape(messageName, kMessageShape);
    const QString space = googleConversationOf(messageName);
    co_await paceWrite(space, token);

    const QString path = QStringLiteral("/v1/") + messageName + QStringLiteral("/reactions");
    const Query noQuery;
    const QJsonObject body{{QStringLiteral("emoji"), QJsonObject{{QStringLiteral("unicode"), emoji}}}};
    const GoogleObject response = co_await request(path, "POST", noQuery, body, m_endpoints.chatAPI, true, token);
    MessageReaction reaction;
    reaction.emoji = emoji;
    reaction.count = 1;
    reaction.ownReactionName = textOf(response, QStringLiteral("name"));
    co_return reaction;
}

// Takes the name of the reaction itself, not the message and emoji, because the API deletes one
// person's single reaction.
QCoro::Task<> GoogleChatService::removeReaction(QString reactionName, CancelToken token) {
    requireResourceShape(reactionName, kReactionShape);
    const QString space = googleConversationOf(reactionName);
    co_await paceWrite(space, token);

    const QString path = QStringLiteral("/v1/") + reactionName;
    const Query noQuery;
    co_await request(path, "DELETE", noQuery, std::nullopt, m_endpoints.chatAPI, true, token);
}

// Fetches one page of the people who used an emoji, builds a provisional entry for each, and then
// replaces entries with what resolveIdentities() finds. The epoch is compared after both awaits.
QCoro::Task<Page<ReactionParticipant>> GoogleChatService::reactionParticipants(QString messageName, QString emoji,
                                                                               std::optional<QString> pageToken,
                                                                               CancelToken token) {
    validateResourceName(messageName, kSpacePrefix);
    if (!isMessageName(messageName))
        throw ChatError::invalidInput(QStringLiteral("Choose a valid message."));
    MessageReaction::validatedEmoji(emoji);
    token.throwIfCancelled();

    // Captured before the first suspension, since m_identityEpoch can change while this coroutine
    // waits.
    const QString epoch = m_identityEpoch;
    // The emoji goes into the filter through quotedFilterValue(), so it stands there as a value
    // and not as part of the expression.
    Query query{{QStringLiteral("pageSize"), QStringLiteral("25")},
                {QStringLiteral("filter"), QStringLiteral("emoji.unicode = ") + quotedFilterValue(emoji)}};
    if (pageToken)
        query.insert(QStringLiteral("pageToken"), *pageToken);
    const QString path = QStringLiteral("/v1/") + messageName + QStringLiteral("/reactions");
    const GoogleObject response =
        co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
    // People learnt for an earlier account must not reach the caller or the cache.
    if (m_identityEpoch != epoch)
        throw CancellationError();
    token.throwIfCancelled();

    const std::optional<QString> next = response.string(QStringLiteral("nextPageToken"));
    // Catches a page that names itself as its successor, which would keep a caller loading the
    // same page for ever.
    if (next && pageToken && *next == *pageToken)
        throw repeatedPageCursor();

    // Used to make sure that a returned reaction belongs to the message asked about.
    const QString reactionPrefix = messageName + QStringLiteral("/reactions/");
    QList<ReactionParticipant> participants;
    QStringList toResolve;
    QSet<QString> seenNames;
    QSet<QString> seenUsers;
    QList<GoogleObject> reactions = response.objects(QStringLiteral("reactions"));
    // The request asks for 25 a page; this bounds the work if the answer holds far more.
    if (reactions.size() > kParticipantReactionLimit)
        reactions.resize(kParticipantReactionLimit);
    for (const GoogleObject &reaction : std::as_const(reactions)) {
        const QString name = textOf(reaction, QStringLiteral("name"));
        const GoogleObject user = objectOf(reaction, QStringLiteral("user"));
        const QString listed = textOf(user, QStringLiteral("name"));
        const bool listedAsMe = listed == QLatin1String("users/me");
        // The alias "users/me" is replaced by the real id when it is known, so that the cache
        // lookup and the duplicate check treat both forms as one person.
        const QString uid = listedAsMe && !m_ownID.isEmpty() ? m_ownID : listed;
        // The filter is not relied on alone: a reaction with another emoji is dropped here too.
        if (textOf(objectOf(reaction, QStringLiteral("emoji")), QStringLiteral("unicode")) != emoji)
            continue;
        // The length test refuses a name that is the bare prefix with no reaction id after it.
        if (!name.startsWith(reactionPrefix) || name.size() <= reactionPrefix.size() || uid.isEmpty())
            continue;
        if (seenNames.contains(name))
            continue;
        seenNames.insert(name);
        // A person is listed once per page, even if the answer holds two differently named
        // reactions from them.
        if (seenUsers.contains(uid))
            continue;
        seenUsers.insert(uid);

        const auto cachedIt = m_identities.constFind(uid);
        // Copied out of the hash because the insert further down may invalidate the iterator while
        // the values are still needed.
        const std::optional<ChatMember> cached =
            cachedIt == m_identities.constEnd() ? std::nullopt : std::optional<ChatMember>(*cachedIt);
        std::optional<QString> type = user.string(QStringLiteral("type"));
        if (!type && cached)
            type = cached->type;
        const bool anonymous = user.boolean(QStringLiteral("isAnonymous")).value_or(false);
        // The order of the cases decides the label: a bot is "Chat app" even if flagged anonymous,
        // and "You" is used only for somebody who is neither.
        QString fallback = QStringLiteral("Unresolved participant (") + uid + u')';
        if (type == kBotType)
            fallback = QStringLiteral("Chat app");
        else if (anonymous)
            fallback = kAnonymousName;
        else if (listedAsMe)
            fallback = QStringLiteral("You");

        const std::optional<QString> displayName = user.string(QStringLiteral("displayName"));
        // The name in the answer wins, then the cached one, then the fallback. With a cached "Ana"
        // and no display name, the entry reads "Ana" and not "Unresolved participant (...)".
        ChatMember member{uid, displayName.value_or(cached ? cached->name : fallback),
                          cached ? cached->email : std::nullopt, cached ? cached->photoURL : std::nullopt, type};
        if (anonymous) {
            // Nobody may be told who reacted anonymously, so the person is neither kept nor looked up.
            member.name = kAnonymousName;
            member.email = std::nullopt;
            member.photoURL = std::nullopt;
        } else {
            // A made-up label for a person is not cached, as later lookups would take it for a
            // real name. Bots are the exception: they are not looked up, so their label is stored.
            if (displayName || type == kBotType)
                m_identities.insert(uid, member);
            if (type != kBotType)
                toResolve.append(uid);
        }
        participants.append(ReactionParticipant{name, member});
    }

    // Called once with the collected ids instead of once per person inside the loop.
    const QHash<QString, ChatMember> resolved = co_await resolveIdentities(toResolve, epoch, token);
    if (m_identityEpoch != epoch)
        throw CancellationError();
    token.throwIfCancelled();
    for (ReactionParticipant &participant : participants) {
        // Somebody who could not be resolved keeps the provisional entry, so the list does not
        // shrink.
        if (const auto found = resolved.constFind(participant.user.id); found != resolved.constEnd())
            participant.user = *found;
    }
    Page<ReactionParticipant> page;
    page.values = std::move(participants);
    page.nextPageToken = next;
    co_return page;
}

// Returns every Unicode emoji on the message with its full count, not just the user's own;
// ownReactionName is what marks those.
QCoro::Task<QList<MessageReaction>> GoogleChatService::ownReactions(QString messageName, CancelToken token) {
    validateResourceName(messageName, kSpacePrefix);

    // The page function runs only while forEachPage is awaited below, so it may refer to locals.
    QHash<QString, MessageReaction> tally;
    const QString path = QStringLiteral("/v1/") + messageName + QStringLiteral("/reactions");
    // Each call fetches and tallies one page, then hands the answer back to forEachPage(). The
    // tally lives outside the function, so counts add up across pages.
    PageFunction page = [this, &tally, &path, &token](std::optional<QString> pageToken)
        -> QCoro::Task<std::optional<GoogleObject>> {
        Query query{{QStringLiteral("pageSize"), QStringLiteral("200")}};
        if (pageToken)
            query.insert(QStringLiteral("pageToken"), *pageToken);
        const GoogleObject response =
            co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
        for (const GoogleObject &reaction : response.objects(QStringLiteral("reactions"))) {
            const QString unicode = textOf(objectOf(reaction, QStringLiteral("emoji")), QStringLiteral("unicode"));
            if (unicode.isEmpty())
                continue;
            // The first use of an emoji creates its entry and later ones add to it: three
            // reactions with the same emoji, one of them the user's, give a count of 3 and that
            // one's name.
            MessageReaction &entry = tally[unicode];
            entry.emoji = unicode;
            entry.count += 1;
            const QString user = textOf(objectOf(reaction, QStringLiteral("user")), QStringLiteral("name"));
            // The API may name the caller by alias or by id, so both are accepted. An unset
            // m_ownID is left out, or reactions without a user would match it.
            if (user == QLatin1String("users/me") || (!m_ownID.isEmpty() && user == m_ownID)) {
                const QString name = textOf(reaction, QStringLiteral("name"));
                // An empty name becomes no name, because without one there is nothing
                // removeReaction() could delete.
                entry.ownReactionName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
            }
        }
        co_return response;
    };
    co_await forEachPage(std::move(page));

    // QHash keeps no defined order, so the values are sorted to give the same sequence on each
    // call.
    QList<MessageReaction> reactions = tally.values();
    std::stable_sort(reactions.begin(), reactions.end(), [](const MessageReaction &a, const MessageReaction &b) {
        // Compares code points, not UTF-16 units. The two differ: U+1F44D begins with the unit
        // D83D and would sort before U+FF01 as UTF-16, but comes after it here.
        return a.emoji.toUcs4() < b.emoji.toUcs4();
    });
    co_return reactions;
}

} // namespace orvane
