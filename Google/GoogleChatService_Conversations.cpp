// The account and the conversation list of the Google client.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GooglePeopleFields.h"
#include "Google/GoogleProfilePhoto.h"
#include "Google/GoogleTimestampFormatter.h"

namespace orvane {

// Loads the signed-in account from the People API and the conversation list from the Chat API.
// account() clears the identity cache first, then stores the user's own id, which later code needs
// to tell the user from other people, so it runs before any conversation is created.
// conversations() fetches one page per call, maps each space through conversation() and passes the
// page tokens to followConversationPage(). The links between tokens live in
// m_conversationPageParents across calls, because no single call sees the whole list.
QCoro::Task<ChatAccount> GoogleChatService::account(CancelToken token) {
    resetIdentities();
    // Built before the await: GCC 12 cannot compile QStringLiteral inside an awaited expression.
    const QString path = QStringLiteral("/v1/people/me");
    const Query query{{QStringLiteral("personFields"), QStringLiteral("names,emailAddresses,photos")}};
    const GoogleObject person = co_await request(path, "GET", query, std::nullopt, m_endpoints.peopleAPI, false, token);

    const QString resourceName = person.rawString(QStringLiteral("resourceName")).value_or(QString());
    // "people/" has seven characters, so anything shorter than eight has no id after it. The rest
    // moves under the Chat prefix: "people/123" becomes "users/123". On a failure here the
    // identities stay cleared and no account counts as verified.
    if (!resourceName.startsWith(u"people/") || resourceName.size() < 8)
        throw ChatError::authentication();
    const QString id = QStringLiteral("users/") + resourceName.mid(7);
    m_ownID = id;
    m_verifiedAccountID = id;

    QString email;
    if (const auto entry = primaryEntry(person.objects(QStringLiteral("emailAddresses"))))
        email = entry->rawString(QStringLiteral("value")).value_or(QString());
    const QList<GoogleObject> names = person.objects(QStringLiteral("names"));
    QString name = QStringLiteral("Google account");
    if (const auto entry = primaryEntry(names))
        name = entry->rawString(QStringLiteral("displayName")).value_or(QString());
    const std::optional<QUrl> photoURL = normalizedPhotoURL(person, m_endpoints);

    m_identities.insert(id, ChatMember{id, name, email, photoURL, QStringLiteral("HUMAN")});
    // Marks the profile as fetched, so profile() answers for the user from the cache and sends no
    // second request.
    m_fetchedProfiles.insert(id);
    co_return ChatAccount{id, email, name, photoURL};
}

QCoro::Task<Page<Conversation>> GoogleChatService::conversations(std::optional<QString> pageToken, CancelToken token) {
    Query query{{QStringLiteral("pageSize"), QStringLiteral("100")}};
    if (pageToken)
        query.insert(QStringLiteral("pageToken"), *pageToken);
    const QString path = QStringLiteral("/v1/spaces");
    const GoogleObject page = co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);

    Page<Conversation> result;
    for (const GoogleObject &space : page.objects(QStringLiteral("spaces")))
        result.values.append(conversation(space));
    result.nextPageToken = page.string(QStringLiteral("nextPageToken"));
    // Runs before the page is returned, so a token that leads back into the chain ends in an
    // exception and not in an endless list.
    followConversationPage(pageToken, result.nextPageToken);
    co_return result;
}

void GoogleChatService::followConversationPage(const std::optional<QString> &pageToken,
                                               const std::optional<QString> &next) {
    // The tokens on the way from the first page to this one. The walk only ever grows a chain
    // by a token not yet on it, so the recorded links hold no cycle.
    QStringList path;
    // Walks from this page back to the first. After the first page gave A and page A gave B, a
    // call for page B collects B and A, then stops at A's empty parent.
    for (std::optional<QString> cursor = pageToken; cursor && !path.contains(*cursor);) {
        path.append(*cursor);
        const auto parent = m_conversationPageParents.constFind(*cursor);
        // A token with no recorded link ends the walk; only the part of the chain found so far is
        // checked.
        if (parent == m_conversationPageParents.constEnd())
            break;
        cursor = *parent;
    }
    // The next token is new to this chain, so its link is kept for the call that will ask for it.
    // On the first page the parent is empty.
    if (next && !path.contains(*next)) {
        m_conversationPageParents.insert(*next, pageToken);
        return;
    }
    // Reached on the last page or on a repeat. The walk is over in both cases, so its links go and
    // a later listing starts afresh.
    for (const QString &token : std::as_const(path))
        m_conversationPageParents.remove(token);
    if (next)
        throw repeatedPageCursor();
}

Conversation GoogleChatService::conversation(const GoogleObject &space) {
    const QString spaceType = space.rawString(QStringLiteral("spaceType")).value_or(QString());
    // A missing or unknown type counts as a space, and resolveParticipants() leaves those as they
    // are.
    const Conversation::Kind kind = spaceType == u"DIRECT_MESSAGE" ? Conversation::Kind::direct
                                    : spaceType == u"GROUP_CHAT"   ? Conversation::Kind::group
                                                                   : Conversation::Kind::space;
    // isPlaceholderTitle() and createDirectMessage() compare against these exact texts to find
    // conversations that still need a title, so a change here must be made there too.
    const QString fallbackTitle =
        kind == Conversation::Kind::direct ? QStringLiteral("Direct message") : QStringLiteral("Conversation");
    const Timestamp lastActivity =
        parseGoogleTimestamp(space.rawString(QStringLiteral("lastActiveTime")).value_or(QString())).value_or(kDistantPast);
    const qint64 memberCount = space.object(QStringLiteral("membershipCount"))
                                   .value_or(GoogleObject())
                                   .integer(QStringLiteral("joinedDirectHumanUserCount"));
    return Conversation(space.rawString(QStringLiteral("name")).value_or(QString()),
                        space.rawString(QStringLiteral("displayName")).value_or(fallbackTitle), kind, QString(),
                        lastActivity, false, false, memberCount,
                        space.boolean(QStringLiteral("singleUserBotDm")).value_or(false), std::nullopt);
}

} // namespace orvane
