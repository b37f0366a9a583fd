// What the Google client starts anew: Meet meetings, direct messages and group conversations,
// and the directory search that finds the people for them.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GooglePeopleFields.h"
#include "Chat/GooglePeopleValidation.h"
#include "Google/GoogleProfilePhoto.h"
#include "Platform/Uuid.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// Creates Meet meetings, direct messages and groups, and searches the directory for people to
// invite. people() returns matches and stores them in the identity cache as fetched.
// createConversation() takes such people and needs the id that account() verified, while
// createDirectMessage() needs only an address. Both build their request with setupBody() and read
// the answer with conversation(), then fill in what the answer left out.
const QString kHuman = QStringLiteral("HUMAN");

// The authority exactly as the link writes it: QUrl would lower the case of its host.
QStringView writtenAuthority(const QString &link) {
    const qsizetype start = link.indexOf(QStringLiteral("//"));
    if (start < 0)
        return {};
    QStringView authority = QStringView(link).mid(start + 2);
    // Each cut works on what the last one left, so the earliest of the three characters decides:
    // "Host:443/a?b" becomes "Host:443". The result is a view into the link and must not outlive
    // it.
    for (const QChar end : {u'/', u'?', u'#'}) {
        if (const qsizetype at = authority.indexOf(end); at >= 0)
            authority = authority.left(at);
    }
    return authority;
}

// An https link on exactly the Meet web host, without a user part; port, path and query are free.
bool isMeetingLink(const QString &link, const QUrl &url, const QString &meetWebHost) {
    // The link must pass twice: first in the form QUrl parsed, then as it was written, because the
    // parsed form hides differences such as capitals in the host.
    if (!url.isValid() || !link.startsWith(QStringLiteral("https:")) || url.scheme() != QStringLiteral("https")
        || !url.userInfo().isEmpty() || url.host() != meetWebHost)
        return false;
    QStringView authority = writtenAuthority(link);
    // Also catches an empty user part, a bare "@" before the host, for which userInfo() is empty.
    if (authority.contains(u'@'))
        return false;
    // Drops the port before the comparison, so "host:443" is compared as "host".
    if (const qsizetype port = authority.lastIndexOf(u':'); port >= 0)
        authority = authority.left(port);
    return authority == meetWebHost;
}

QJsonObject setupBody(const QStringList &memberNames) {
    QJsonObject space{{QStringLiteral("spaceType"), QStringLiteral("GROUP_CHAT")}};
    // One name makes a direct message; any other count makes a group. The user is not in the list,
    // so one name means two people.
    if (memberNames.size() == 1) {
        space = QJsonObject{{QStringLiteral("spaceType"), QStringLiteral("DIRECT_MESSAGE")},
                            {QStringLiteral("singleUserBotDm"), false}};
    }
    QJsonArray memberships;
    for (const QString &name : memberNames) {
        memberships.append(QJsonObject{
            {QStringLiteral("member"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), kHuman}}}});
    }
    // The request id is new on each call, so two calls with the same people remain two separate
    // requests.
    return QJsonObject{{QStringLiteral("space"), space},
                       {QStringLiteral("memberships"), memberships},
                       {QStringLiteral("requestId"), newUuidString().toLower()}};
}

ChatMember memberFor(const ChatPerson &person) {
    return ChatMember{person.id, person.name, person.email, person.photoURL, kHuman};
}

} // namespace

QCoro::Task<MeetingLink> GoogleChatService::createMeeting(CancelToken token) {
    // An empty object inside the optional, unlike the std::nullopt the reads pass: this POST has a
    // body, though one without settings.
    const std::optional<QJsonObject> body = QJsonObject();
    const GoogleObject answer =
        co_await request(QStringLiteral("/v2/spaces"), "POST", Query(), body, m_endpoints.meetAPI, true, token);
    const QString link = answer.rawString(QStringLiteral("meetingUri")).value_or(QString());
    const QUrl url(link, QUrl::StrictMode);
    // A missing meetingUri arrives here as an empty string, which is no valid URL, and ends in the
    // same error.
    if (!isMeetingLink(link, url, m_endpoints.meetWeb))
        throw ChatError::unsupported(QStringLiteral("Google returned an invalid meeting link."));
    co_return MeetingLink{answer.rawString(QStringLiteral("name")).value_or(QString()), url};
}

QCoro::Task<QList<ChatPerson>> GoogleChatService::people(QString query, CancelToken token) {
    const std::optional<QString> prefix = GooglePeopleValidation::searchPrefix(query);
    // A query that gives no search prefix is not an error: the list is empty and no request is
    // sent.
    if (!prefix)
        co_return QList<ChatPerson>();
    // Asks for a single page of at most 20 people; a longer list is not followed.
    const Query search{{QStringLiteral("query"), *prefix},
                       {QStringLiteral("readMask"), QStringLiteral("names,emailAddresses,photos")},
                       {QStringLiteral("sources"), QStringLiteral("DIRECTORY_SOURCE_TYPE_DOMAIN_PROFILE")},
                       {QStringLiteral("pageSize"), QStringLiteral("20")}};
    const GoogleObject answer = co_await request(QStringLiteral("/v1/people:searchDirectoryPeople"), "GET", search,
                                                 std::nullopt, m_endpoints.peopleAPI, false, token);

    QList<ChatPerson> found;
    QSet<QString> seen;
    for (const GoogleObject &person : answer.objects(QStringLiteral("people"))) {
        const QString resourceName = person.rawString(QStringLiteral("resourceName")).value_or(QString());
        // The same check and change of prefix as in account(), but here an entry without an id is
        // skipped and the other matches stay.
        if (!resourceName.startsWith(QStringLiteral("people/")) || resourceName.size() < 8)
            continue;
        const QString id = QStringLiteral("users/") + resourceName.mid(7);
        const std::optional<QString> email =
            primaryText(person, QStringLiteral("emailAddresses"), QStringLiteral("value"));
        // The user does not find themselves.
        if (id == m_ownID || seen.contains(id))
            continue;
        seen.insert(id);

        const QList<GoogleObject> names = person.objects(QStringLiteral("names"));
        std::optional<QString> name =
            names.isEmpty() ? std::nullopt : names.first().rawString(QStringLiteral("displayName"));
        // A person without a display name is shown by address, and without either by a fixed text,
        // so the name is never missing.
        if (!name)
            name = email.value_or(QStringLiteral("Directory participant"));
        const ChatPerson match{id, *name, email, normalizedPhotoURL(person, m_endpoints)};
        // Known now: no profile lookup is needed for them later.
        m_identities.insert(id, memberFor(match));
        m_fetchedProfiles.insert(id);
        found.append(match);
    }
    co_return found;
}

QCoro::Task<Conversation> GoogleChatService::createConversation(QList<ChatPerson> people, CancelToken token) {
    // Without a verified account the check below could not recognise the user among the chosen
    // people.
    if (!m_verifiedAccountID)
        throw ChatError::authentication();
    const QString self = *m_verifiedAccountID;
    const QStringList names = GooglePeopleValidation::memberNames(people);
    // If the user is not in the cache, value() gives an empty member without an address, and only
    // the ids are compared.
    const std::optional<QString> ownEmail = m_identities.value(self).email;
    for (const ChatPerson &person : people) {
        // The user may have been chosen under another id, so the addresses are compared too,
        // ignoring case. Both must be present: two missing addresses are not a match.
        const bool sameEmail = person.email && ownEmail && person.email->toLower() == ownEmail->toLower();
        if (person.id == self || sameEmail)
            throw ChatError::invalidInput(QStringLiteral("You are included automatically. Choose other people."));
    }

    const std::optional<QJsonObject> body = setupBody(names);
    const GoogleObject answer =
        co_await request(QStringLiteral("/v1/spaces:setup"), "POST", Query(), body, m_endpoints.chatAPI, true, token);
    // The space may exist, but which one is unknown.
    if (!answer.string(QStringLiteral("name")))
        throw ChatError::ambiguous();

    // The kind follows the number of people chosen and overrides what conversation() read from the
    // answer, so an answer without a type does not turn a direct message into a space.
    const bool direct = names.size() == 1;
    Conversation created = conversation(answer);
    created.kind = direct ? Conversation::Kind::direct : Conversation::Kind::group;
    // Without a display name conversation() has set a fallback title. The chosen names replace it,
    // as in "Ann, Bob", and no member request is needed.
    if (!answer.string(QStringLiteral("displayName"))) {
        QStringList chosen;
        for (const ChatPerson &person : people)
            chosen.append(person.name);
        created.title = chosen.join(QStringLiteral(", "));
    }
    // Zero means the answer gave no usable count. The user is not among the chosen, hence the one
    // more: three people make four members.
    if (created.memberCount == 0)
        created.memberCount = people.size() + 1;
    QList<ChatMember> avatars;
    // first() must not be asked for more than the list holds, so the limit is capped: six people
    // in a group give four avatars, three give three.
    for (const ChatPerson &person : people.first(std::min<qsizetype>(people.size(), direct ? 1 : 4)))
        avatars.append(memberFor(person));
    created.avatarMembers = avatars;
    co_return created;
}

QCoro::Task<Conversation> GoogleChatService::createDirectMessage(QString email, CancelToken token) {
    if (!GooglePeopleValidation::isValidEmail(email))
        throw ChatError::invalidInput(QStringLiteral("Enter a valid email address."));
    // The address stands where the numeric id would otherwise be. As a single name it makes
    // setupBody() ask for a direct message.
    const std::optional<QJsonObject> body = setupBody({QStringLiteral("users/") + email});
    const GoogleObject answer =
        co_await request(QStringLiteral("/v1/spaces:setup"), "POST", Query(), body, m_endpoints.chatAPI, true, token);
    Conversation created = conversation(answer);
    // Only the fallback title is replaced; a name from the answer stays. With the address as its
    // title the conversation no longer counts as untitled, so resolveParticipants() leaves it
    // alone.
    if (created.title == QStringLiteral("Direct message"))
        created.title = email;
    co_return created;
}

} // namespace orvane
