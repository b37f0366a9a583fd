/*
 * Answers HTTPS requests for three test hosts from an in-memory model of chat spaces, messages,
 * reactions, uploads, people and meeting links. The constructor routes the network to the test
 * server and passes its requests to State::answer, which returns a scripted response when one is
 * waiting and otherwise asks the model. The model checks the bearer token, picks an API by the
 * Host header and then a handler by path and method. Request handlers and the public setters and
 * getters work on the same State, so what a test adds is what a request sees, and the reverse.
 * Records refer to each other by resource name, and one counter and one movable clock supply the
 * generated names and times.
 */
#include "FakeGoogleServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPair>

#include <algorithm>
namespace orvane {

namespace {

using Response = FakeGoogleServer::Response;
using RecordedRequest = FakeGoogleServer::RecordedRequest;

// The host names go both to the test server and into the endpoints. The model lower-cases the Host
// header before comparing, so these must stay lower case.
const QString kChatHost = QStringLiteral("chat.googleapis.test");
const QString kPeopleHost = QStringLiteral("people.googleapis.test");
const QString kMeetHost = QStringLiteral("meet.googleapis.test");

QString text(const char *literal) { return QString::fromUtf8(literal); }

// Codes outside this table come out as UNKNOWN, so a handler that starts using a new error code
// needs a case here to get a proper status name.
QString statusName(int code) {
    switch (code) {
    case 400: return text("INVALID_ARGUMENT");
    case 401: return text("UNAUTHENTICATED");
    case 403: return text("PERMISSION_DENIED");
    case 404: return text("NOT_FOUND");
    case 409: return text("ALREADY_EXISTS");
    default: return text("UNKNOWN");
    }
}

// The status text is derived from the code, so the two cannot disagree: 404 gives an "error"
// object with code 404, the message and status "NOT_FOUND".
Response error(int code, const QString &message) {
    return Response::json(code, QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}, {"status", statusName(code)}}}});
}

// Creation time for ordering; a text that does not parse sorts first.
double createSeconds(const QJsonObject &message) {
    const auto time = rfc3339::parse(message.value("createTime").toString());
    // The fallback lies far below any real time, so callers can compare plain numbers without
    // handling a missing time apart.
    return time ? time->secondsSince2001 : -1e300;
}

// Deleted messages stay in the store, and a non-empty deletionMetadata object is the only mark
// they carry; an empty one counts as not deleted.
bool isDeleted(const QJsonObject &message) {
    return !message.value("deletionMetadata").toObject().isEmpty();
}

// Under user sign-in Google names a person in a message, membership or reaction only by
// resource name and type: display names come from the People API.
QJsonObject servedUser(const QJsonObject &user) {
    QJsonObject served;
    for (const char *key : {"name", "type"}) {
        // A key that is absent stays absent instead of becoming null. A stored user with name,
        // type and displayName is served with name and type only.
        if (user.contains(QLatin1String(key)))
            served.insert(QLatin1String(key), user.value(QLatin1String(key)));
    }
    return served;
}

// Works on its own copy, so the stored object keeps the full user and the public getters can still
// return it.
QJsonObject servedWithUser(QJsonObject object, const char *userKey) {
    if (object.contains(QLatin1String(userKey)))
        object.insert(QLatin1String(userKey), servedUser(object.value(QLatin1String(userKey)).toObject()));
    return object;
}

QJsonObject servedMessage(const QJsonObject &message) { return servedWithUser(message, "sender"); }

// Keeps order and count, so page offsets mean the same before and after the conversion.
QList<QJsonObject> served(const QList<QJsonObject> &objects, QJsonObject (*serve)(const QJsonObject &)) {
    QList<QJsonObject> result;
    result.reserve(objects.size());
    for (const QJsonObject &object : objects)
        result.append(serve(object));
    return result;
}

QJsonObject servedMembership(const QJsonObject &membership) { return servedWithUser(membership, "member"); }
QJsonObject servedReaction(const QJsonObject &reaction) { return servedWithUser(reaction, "user"); }

// The clauses of a filter joined by AND; each clause a list of tokens, quoted texts unescaped.
struct FilterToken {
    QString text;
    // Tells a quoted "AND" from the joining word and lets callers insist on a quoted value. An
    // empty quoted text is still a token.
    bool quoted = false;
};

// Splits only into words and quoted texts; which fields and operators are allowed is up to the
// callers. For example, thread.name = "T" AND has_link() gives one clause of three tokens and one
// of a single token. The result is empty for an unclosed quote or for a clause without tokens.
std::optional<QList<QList<FilterToken>>> parseFilter(const QString &filter) {
    // One empty clause exists from the start, so last() is valid when the first token arrives.
    QList<QList<FilterToken>> clauses{{}};
    qsizetype i = 0;
    while (i < filter.size()) {
        const QChar c = filter.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        FilterToken token;
        if (c == u'"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < filter.size()) {
                const QChar d = filter.at(i++);
                if (d == u'\\' && i < filter.size()) {
                    token.text += filter.at(i++);
                } else if (d == u'"') {
                    closed = true;
                    break;
                } else {
                    token.text += d;
                }
            }
            if (!closed)
                return std::nullopt;
        } else {
            // A bare token ends at a space or a quote, so operators need spaces around them:
            // field="x" gives the two tokens field= and x, not three. The first character is known
            // to be neither, so the outer loop moves on each time.
            while (i < filter.size() && !filter.at(i).isSpace() && filter.at(i) != u'"')
                token.text += filter.at(i++);
        }
        // The joining word must be unquoted and in capitals; "and" is an ordinary token.
        if (!token.quoted && token.text == QLatin1String("AND"))
            clauses.append(QList<FilterToken>());
        else
            clauses.last().append(token);
    }
    // A clause is empty when the filter is blank or when AND comes first, last or twice in a row.
    for (const auto &clause : clauses) {
        if (clause.isEmpty())
            return std::nullopt;
    }
    return clauses;
}

} // namespace

// Holds the whole model behind the public class. The server's handlers keep a reference to it, so
// it must stay at one address for as long as the server runs.
struct FakeGoogleServer::State {
    struct Space {
        QJsonObject object;
        QList<QJsonObject> memberships;
        QList<QJsonObject> messages;
        // Unset until a PATCH or a test supplies a time; the read state is then served without the
        // field.
        std::optional<QString> lastReadTime;
        // Holds only the fields a test has set; userState lays them over the defaults.
        QJsonObject notificationSetting;
        // Maps a requestId to the name of the message it created, so a repeated send in this space
        // returns that message instead of adding another.
        QHash<QString, QString> messageRequestIds;
        // A direct message or group made through spaces:setup is listed from its first message.
        bool listed = true;
    };
    // What a later message needs to attach the file. The bytes are kept separately in media, under
    // the same resourceName.
    struct Upload {
        QString filename;
        QByteArray contentType;
        QString resourceName;
        QString token;
    };
    struct Media {
        QByteArray bytes;
        QByteArray contentType;
    };

    HttpsTestServer server{{kChatHost, kPeopleHost, kMeetHost}};
    TestNetwork network;
    // Built from the address of network, so network must be declared above it; members are
    // destroyed in reverse order, which also ends the client first.
    HttpClient client{&network};
    GoogleEndpoints endpoints;

    // Asked before the model, so a scripted response also skips the token and field mask checks.
    ScriptedResponses scripts;
    // Unset accepts any non-empty token; an empty list refuses them all.
    std::optional<QStringList> acceptedTokens;
    bool rejectFieldMasks = false;

    // The model's clock does not follow real time. It moves by one second when addMessageTo stamps
    // a message, and otherwise only through setNow.
    Timestamp now = *rfc3339::parse(text("2024-05-01T10:00:00Z"));
    QJsonObject me;
    QList<QJsonObject> people;
    QList<Space> spaces;
    // Keyed by message name. This is the source of truth; the emojiReactionSummaries inside a
    // message are derived from it by refreshReactionSummaries.
    QHash<QString, QList<QJsonObject>> reactions;
    QHash<QString, Media> media;
    QList<Upload> uploads;
    // Maps the requestId of a space setup to the name of the space it made. Kept apart from the
    // per-space message ids, so the same text may be used in both.
    QHash<QString, QString> setupRequestIds;
    // Shared by every kind of generated name, so numbers are unique across kinds but have gaps
    // within one: a first message added without name or thread becomes M1 in thread T2, and the
    // next one M3 in T4.
    int nextId = 1;

    QString newId(const char *prefix) { return QString::fromLatin1(prefix) + QString::number(nextId++); }

    // The same person is people/123 in one API and users/123 in the other. The prefix is cut by
    // length alone, so the resourceName of me must start with "people/".
    QString ownUserName() const {
        return text("users/") + me.value("resourceName").toString().mid(int(qstrlen("people/")));
    }

    // The pointer leads into the spaces list, so it must not be kept across a call that adds a
    // space. With duplicate names the first one added wins.
    Space *findSpace(const QString &name) {
        for (Space &space : spaces) {
            if (space.object.value("name").toString() == name)
                return &space;
        }
        return nullptr;
    }

    // The owning space is found from the part before "/messages/": spaces/S1/messages/M2 is looked
    // up in spaces/S1. Deleted messages are found too. The pointer holds only until that space's
    // message list changes, and *owner is written only on success.
    QJsonObject *findMessage(const QString &name, Space **owner = nullptr) {
        Space *space = findSpace(name.left(name.indexOf(QLatin1String("/messages/"))));
        if (space == nullptr)
            return nullptr;
        for (QJsonObject &message : space->messages) {
            if (message.value("name").toString() == name) {
                if (owner)
                    *owner = space;
                return &message;
            }
        }
        return nullptr;
    }

    // Looks at me first, so the signed-in person wins over an added person with the same
    // resourceName.
    const QJsonObject *findPerson(const QString &resourceName) const {
        if (me.value("resourceName").toString() == resourceName)
            return &me;
        for (const QJsonObject &person : people) {
            if (person.value("resourceName").toString() == resourceName)
                return &person;
        }
        return nullptr;
    }

    QJsonObject spaceJson(const Space &space) const {
        QJsonObject object = space.object;
        // A count given by the test is kept. Otherwise it is worked out on a copy at each call, so
        // it follows later memberships; a direct message made through setup gives 2, the user and
        // the one other member. Anonymous and non-human members are left out.
        if (!object.contains("membershipCount")) {
            int humans = 0;
            for (const QJsonObject &membership : space.memberships) {
                const QJsonObject member = membership.value("member").toObject();
                if (member.value("type").toString() == QLatin1String("HUMAN") && !member.value("isAnonymous").toBool())
                    ++humans;
            }
            object.insert("membershipCount", QJsonObject{{"joinedDirectHumanUserCount", humans}});
        }
        return object;
    }

    // The member object is stored whole, and servedMembership trims it when a client asks. The
    // space must already have its name, because the membership name is built from it.
    void addMembership(Space &space, QJsonObject member) {
        space.memberships.append(QJsonObject{{"name", space.object.value("name").toString() + "/members/" + newId("m")},
                                             {"state", "JOINED"},
                                             {"role", "ROLE_MEMBER"},
                                             {"member", member}});
    }

    // Rebuilds the counts from the stored reactions instead of adjusting them, so it must run
    // after each change to that list. Reactions without a matching message are left alone.
    void refreshReactionSummaries(const QString &messageName) {
        QJsonObject *message = findMessage(messageName);
        if (message == nullptr)
            return;
        // A list of pairs keeps emojis in the order of their first use, which a hash would not: A,
        // B, A gives A with 2, then B with 1.
        QList<QPair<QString, int>> counts;
        for (const QJsonObject &reaction : reactions.value(messageName)) {
            const QString emoji = reaction.value("emoji").toObject().value("unicode").toString();
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &entry) { return entry.first == emoji; });
            if (it == counts.end())
                counts.append({emoji, 1});
            else
                ++it->second;
        }
        QJsonArray summaries;
        for (const auto &[emoji, count] : counts)
            summaries.append(QJsonObject{{"emoji", QJsonObject{{"unicode", emoji}}}, {"reactionCount", count}});
        // When the last reaction goes, the field is removed instead of being left as an empty
        // array.
        if (summaries.isEmpty())
            message->remove("emojiReactionSummaries");
        else
            message->insert("emojiReactionSummaries", summaries);
    }

    // One page of `items` under `key`, with "pageSize" (default and largest given) and "pageToken".
    Response page(const QList<QJsonObject> &items, const RecordedRequest &request, int defaultSize, int largestSize,
                  const QString &key, QJsonObject extra = {}) {
        // Search carries its page size and token in the request body, not the query, so the shared
        // work is in pageOf and this only reads the query.
        return pageOf(items, request.queryValue("pageSize"), request.queryValue("pageToken"), defaultSize,
                      largestSize, key, std::move(extra));
    }

    // The token is an offset into the list: 60 items at size 25 give items 0 to 24 with page-25,
    // then 25 to 49 with page-50, then 50 to 59 with no token. Nothing is remembered between
    // calls, so the caller must build the list in the same order for each page.
    Response pageOf(const QList<QJsonObject> &items, const std::optional<QString> &sizeText,
                    const std::optional<QString> &token, int defaultSize, int largestSize, const QString &key,
                    QJsonObject extra) {
        int size = defaultSize;
        if (sizeText) {
            bool ok = false;
            // Text that is not a number and negative sizes are refused, 0 means the default, and a
            // size above the limit is lowered without an error: 5000 with a limit of 1000 gives
            // 1000.
            size = sizeText->toInt(&ok);
            if (!ok || size < 0)
                return error(400, text("Invalid page size."));
            if (size == 0)
                size = defaultSize;
            size = std::min(size, largestSize);
        }
        qsizetype offset = 0;
        if (token && !token->isEmpty()) {
            bool ok = false;
            // A token without the "page-" prefix leaves ok false and so ends in the error below.
            // An offset equal to the item count is accepted and gives an empty page.
            offset = token->startsWith(QLatin1String("page-")) ? token->mid(5).toLongLong(&ok) : 0;
            if (!ok || offset < 0 || offset > items.size())
                return error(400, text("Invalid page token."));
        }
        QJsonArray values;
        for (qsizetype i = offset; i < std::min<qsizetype>(items.size(), offset + size); ++i)
            values.append(items.at(i));
        // An empty page leaves the key out altogether, so clients must cope with a missing list.
        if (!values.isEmpty())
            extra.insert(key, values);
        // Added only when items remain, so a list that fills its last page exactly does not lead
        // to one more empty page.
        if (offset + size < items.size())
            extra.insert("nextPageToken", text("page-") + QString::number(offset + size));
        return Response::json(200, extra);
    }

    Response answer(const RecordedRequest &request) {
        // Scripts come first, so a test can replace any single answer, even one the model would
        // refuse with 401.
        if (std::optional<Response> scripted = scripts.take(request))
            return std::move(*scripted);
        return model(request);
    }

    // The order of checks decides which error wins: a bad token gives 401 before a field mask
    // gives 400, and both come before the host is looked at.
    Response model(const RecordedRequest &request) {
        const QString token = request.bearerToken().value_or(QString());
        // A missing header and an empty token are treated alike.
        if (token.isEmpty()
            || (acceptedTokens && !acceptedTokens->contains(token)))
            return error(401, text("Request had invalid authentication credentials."));
        if (rejectFieldMasks && request.queryValue("fields"))
            return error(400, text("Request contains an invalid argument: invalid field selection in \"fields\"."));

        // The Host header may carry a port and any letter case: "Chat.googleapis.test:8443" must
        // become "chat.googleapis.test" to match the endpoint.
        QString host = QString::fromLatin1(request.header("Host").value_or(QByteArray())).toLower();
        host = host.left(host.indexOf(u':') < 0 ? host.size() : host.indexOf(u':'));
        if (host == endpoints.peopleAPI)
            return peopleAPI(request);
        if (host == endpoints.chatAPI)
            return chatAPI(request);
        if (host == endpoints.meetAPI)
            return meetAPI(request);
        return error(404, text("Unknown host."));
    }

    // ---- People API ----------------------------------------------------------------------------

    Response peopleAPI(const RecordedRequest &request) {
        const QString &path = request.path;
        if (request.method != "GET")
            return error(404, text("Method not found."));
        if (path == QLatin1String("/v1/people:searchDirectoryPeople")) {
            // Only the presence of readMask and sources is checked. Their values do not narrow the
            // result, and each match is returned whole.
            const QString query = request.queryValue("query").value_or(QString());
            if (query.isEmpty() || !request.queryValue("readMask") || !request.queryValue("sources"))
                return error(400, text("query, readMask and sources are required."));
            QList<QJsonObject> found;
            // The signed-in person can be found as well and comes first when matching.
            for (const QJsonObject &person : QList<QJsonObject>{me} + people) {
                bool matches = false;
                for (const char *list : {"names", "emailAddresses"}) {
                    for (const QJsonValue &entry : person.value(QLatin1String(list)).toArray()) {
                        const QJsonObject object = entry.toObject();
                        // Entries under names carry displayName and those under emailAddresses
                        // carry value. The query may match anywhere in the text in any letter
                        // case, so "USER" finds "Test User".
                        const QString value = object.value(object.contains("displayName") ? "displayName" : "value").toString();
                        matches = matches || value.contains(query, Qt::CaseInsensitive);
                    }
                }
                if (matches)
                    found.append(person);
            }
            // totalSize counts all matches, not just those on this page.
            return page(found, request, 100, 500, text("people"), QJsonObject{{"totalSize", found.size()}});
        }
        if (!path.startsWith(QLatin1String("/v1/people/")))
            return error(404, text("Method not found."));
        if (!request.queryValue("personFields"))
            return error(400, text("personFields mask is required."));
        // "me" stands for the signed-in person; any other id is turned back into a resource name,
        // so /v1/people/123 looks up people/123.
        const QString id = path.mid(int(qstrlen("/v1/people/")));
        const QJsonObject *person = id == QLatin1String("me") ? &me : findPerson(text("people/") + id);
        if (person == nullptr)
            return error(404, text("Requested entity was not found."));
        return Response::json(200, *person);
    }

    // ---- Meet API ------------------------------------------------------------------------------

    Response meetAPI(const RecordedRequest &request) {
        if (request.method != "POST" || request.path != QLatin1String("/v2/spaces"))
            return error(404, text("Method not found."));
        // One number serves both the name and the code, so a test can tell which belong together.
        // The meeting is not stored, and each call makes a new one.
        const int n = nextId++;
        // Pads the number to four digits: 7 gives abc-0007-xyz.
        const QString code = QStringLiteral("abc-%1-xyz").arg(n, 4, 10, QChar(u'0'));
        return Response::json(200, QJsonObject{{"name", text("spaces/meet") + QString::number(n)},
                                     {"meetingUri", text("https://") + endpoints.meetWeb + "/" + code},
                                     {"meetingCode", code}});
    }

    // ---- Chat API ------------------------------------------------------------------------------

    Response chatAPI(const RecordedRequest &request) {
        const QString &path = request.path;
        const QByteArray &method = request.method;
        if (path == QLatin1String("/v1/spaces") && method == "GET") {
            QList<QJsonObject> all;
            // A space that is not yet listed is missing only here; it can still be reached by its
            // name.
            for (const Space &space : spaces) {
                if (space.listed)
                    all.append(spaceJson(space));
            }
            return page(all, request, 100, 1000, text("spaces"));
        }
        if (path == QLatin1String("/v1/spaces:setup") && method == "POST")
            return setUpSpace(request);
        // Must be tested before the general space paths, where "-" would be taken for a space id
        // and end in "Space not found."
        if (path == QLatin1String("/v1/spaces/-/messages:search") && method == "POST")
            return search(request);
        // A resource name contains slashes itself, so the rest of the path is taken whole:
        // /v1/media/spaces/S1/attachments/U4 asks for spaces/S1/attachments/U4.
        if (path.startsWith(QLatin1String("/v1/media/")) && method == "GET")
            return mediaDownload(request, path.mid(int(qstrlen("/v1/media/"))));

        // The leading slash makes segment 0 empty, so /v1/spaces/S1/messages/M2 has six segments,
        // with S1 at index 3 and M2 at index 5. The sizes and indexes below count on this.
        const QStringList segments = path.split(u'/');
        // The extra "upload" segment moves the space id to index 4.
        if (path.startsWith(QLatin1String("/upload/v1/spaces/")) && segments.size() == 6
            && segments[5] == QLatin1String("attachments:upload") && method == "POST")
            return upload(request, text("spaces/") + segments[4]);
        // Here "users" and "me" come before "spaces", so the space id is at index 5 and the
        // requested state at index 6.
        if (path.startsWith(QLatin1String("/v1/users/me/spaces/")) && segments.size() == 7)
            return userState(request, text("spaces/") + segments[5], segments[6]);
        // Guarantees that the space id and the collection name, at indexes 3 and 4, exist for the
        // code below.
        if (!path.startsWith(QLatin1String("/v1/spaces/")) || segments.size() < 5)
            return error(404, text("Method not found."));

        const QString spaceName = text("spaces/") + segments[3];
        Space *space = findSpace(spaceName);
        if (space == nullptr)
            return error(404, text("Space not found."));
        if (segments.size() == 5 && segments[4] == QLatin1String("members") && method == "GET")
            return page(served(space->memberships, servedMembership), request, 100, 1000, text("memberships"));
        if (segments[4] != QLatin1String("messages"))
            return error(404, text("Method not found."));
        if (segments.size() == 5 && method == "GET")
            return listMessages(request, *space);
        if (segments.size() == 5 && method == "POST")
            return createMessage(request, *space);

        const QString messageName = spaceName + "/messages/" + segments[5];
        // Checked before any reaction work, so the reaction handlers can count on the message. A
        // deleted message passes, because deleting only marks it.
        QJsonObject *message = findMessage(messageName);
        if (message == nullptr)
            return error(404, text("Message not found."));
        if (segments.size() == 6)
            return messageItself(request, *message);
        // Below a message only reactions are served: seven segments mean the whole collection,
        // eight mean one reaction.
        if (segments[6] != QLatin1String("reactions"))
            return error(404, text("Method not found."));
        if (segments.size() == 7 && method == "GET")
            return listReactions(request, messageName);
        if (segments.size() == 7 && method == "POST")
            return createReaction(request, messageName);
        if (segments.size() == 8 && method == "DELETE")
            return deleteReaction(messageName + "/reactions/" + segments[7]);
        return error(404, text("Method not found."));
    }

    Response listMessages(const RecordedRequest &request, const Space &space) {
        // Works on a copy that is narrowed, then sorted, then paged. Paging has to come last so
        // that its offsets count only the messages the client may see.
        QList<QJsonObject> messages = space.messages;
        if (request.queryValue("showDeleted") != QStringLiteral("true"))
            messages.removeIf([](const QJsonObject &message) { return isDeleted(message); });
        if (const auto filter = request.queryValue("filter")) {
            const auto clauses = parseFilter(*filter);
            // The one accepted form is a single clause such as thread.name =
            // "spaces/S1/threads/T2". Joined clauses and other fields or operators are refused.
            if (!clauses || clauses->size() != 1 || clauses->first().size() != 3
                || clauses->first()[0].text != QLatin1String("thread.name") || clauses->first()[1].text != QLatin1String("="))
                return error(400, text("Invalid filter."));
            const QString thread = clauses->first()[2].text;
            messages.removeIf([&](const QJsonObject &message) {
                return message.value("thread").toObject().value("name").toString() != thread;
            });
        }
        // Tests may add messages in any order of time, so stored order is not enough. The stable
        // sort keeps messages with equal times in the order they were added.
        std::stable_sort(messages.begin(), messages.end(),
                         [](const QJsonObject &a, const QJsonObject &b) { return createSeconds(a) < createSeconds(b); });
        // Reversing the sorted list also turns round messages with equal times, so the descending
        // list is the exact mirror of the ascending one.
        if (request.queryValue("orderBy").value_or(QString()).contains(QLatin1String("desc")))
            std::reverse(messages.begin(), messages.end());
        return page(served(messages, servedMessage), request, 25, 1000, text("messages"));
    }

    Response createMessage(const RecordedRequest &request, Space &space) {
        const std::optional<QJsonObject> body = request.jsonBody();
        if (!body)
            return error(400, text("Invalid JSON payload."));
        const QString requestId = request.queryValue("requestId").value_or(QString());
        // A repeated id gives back the first message in its present state, even when the new body
        // differs, and adds nothing.
        if (!requestId.isEmpty() && space.messageRequestIds.contains(requestId)) {
            if (const QJsonObject *existing = findMessage(space.messageRequestIds.value(requestId)))
                return Response::json(200, servedMessage(*existing));
        }

        // Only text, thread and attachments are taken from the body; the name, sender and time are
        // filled in by addMessageTo.
        QJsonObject message{{"text", body->value("text").toString()}};
        const QString threadName = body->value("thread").toObject().value("name").toString();
        if (!threadName.isEmpty()) {
            const bool exists = std::any_of(space.messages.begin(), space.messages.end(), [&](const QJsonObject &other) {
                return other.value("thread").toObject().value("name").toString() == threadName;
            });
            // Under REPLY_MESSAGE_OR_FAIL the named thread must already have a message. With other
            // options an unknown name starts a thread of that name, and without a name
            // addMessageTo makes a new one.
            if (!exists && request.queryValue("messageReplyOption") == QStringLiteral("REPLY_MESSAGE_OR_FAIL"))
                return error(404, text("Thread not found."));
            message.insert("thread", QJsonObject{{"name", threadName}});
            // Marks replies only; the message that opens a thread does not get the field.
            if (exists)
                message.insert("threadReply", true);
        }
        QJsonArray attachments;
        for (const QJsonValue &value : body->value("attachment").toArray()) {
            const QJsonObject reference = value.toObject().value("attachmentDataRef").toObject();
            // Either the resource name or the upload token is enough to find the upload. An upload
            // is not used up, so several messages may refer to it.
            const auto upload = std::find_if(uploads.begin(), uploads.end(), [&](const Upload &candidate) {
                return candidate.resourceName == reference.value("resourceName").toString()
                       || candidate.token == reference.value("attachmentUploadToken").toString();
            });
            // Returns before anything is stored, so one unknown attachment leaves the space
            // unchanged.
            if (upload == uploads.end())
                return error(400, text("Unknown attachment."));
            // The file name and type come from the upload, not from what the client repeats in the
            // message.
            attachments.append(QJsonObject{{"contentName", upload->filename},
                                           {"contentType", QString::fromLatin1(upload->contentType)},
                                           {"attachmentDataRef", QJsonObject{{"resourceName", upload->resourceName},
                                                                             {"attachmentUploadToken", upload->token}}},
                                           {"source", "UPLOADED_CONTENT"}});
        }
        if (!attachments.isEmpty())
            message.insert("attachment", attachments);
        const QJsonObject stored = addMessageTo(space, message);
        // Recorded only once the message exists, so a refused request can be sent again with the
        // same id.
        if (!requestId.isEmpty())
            space.messageRequestIds.insert(requestId, stored.value("name").toString());
        return Response::json(200, servedMessage(stored));
    }

    // Shared by client requests and the public addMessage. It fills in only the fields that are
    // absent, so a test can fix the name, time, sender or thread and leave the rest.
    QJsonObject addMessageTo(Space &space, QJsonObject message) {
        const QString spaceName = space.object.value("name").toString();
        const QString name = message.contains("name") ? message.value("name").toString()
                                                      : spaceName + "/messages/" + newId("M");
        message.insert("name", name);
        // The clock moves only when it supplied the time. Two messages in a row get 10:00:00 and
        // 10:00:01, which keeps their order clear when sorted.
        if (!message.contains("createTime")) {
            message.insert("createTime", rfc3339::format(now, 6));
            now = now.addingSeconds(1);
        }
        if (!message.contains("sender"))
            message.insert("sender", QJsonObject{{"name", ownUserName()}, {"type", "HUMAN"}});
        if (!message.contains("thread"))
            message.insert("thread", QJsonObject{{"name", spaceName + "/threads/" + newId("T")}});
        if (!message.contains("space"))
            message.insert("space", QJsonObject{{"name", spaceName}});
        // toArray gives a copy, so the entries that receive names have to be written back into the
        // message below.
        QJsonArray attachments = message.value("attachment").toArray();
        for (qsizetype i = 0; i < attachments.size(); ++i) {
            QJsonObject attachment = attachments[i].toObject();
            if (!attachment.contains("name"))
                attachment.insert("name", name + "/attachments/" + newId("A"));
            attachments[i] = attachment;
        }
        if (!attachments.isEmpty())
            message.insert("attachment", attachments);
        space.messages.append(message);
        // The first message makes a direct message or group from setup appear in the space list.
        space.listed = true;
        // Only a later time replaces lastActiveTime, so adding an old message does not move it
        // back. A space without one compares as the lowest value and takes the first valid time.
        if (createSeconds(message) > createSeconds(QJsonObject{{"createTime", space.object.value("lastActiveTime")}}))
            space.object.insert("lastActiveTime", message.value("createTime"));
        return message;
    }

    // The message is a reference into the store, so edits and deletion take effect in place.
    Response messageItself(const RecordedRequest &request, QJsonObject &message) {
        const bool own = message.value("sender").toObject().value("name").toString() == ownUserName();
        if (request.method == "GET")
            return Response::json(200, servedMessage(message));
        if (request.method == "PATCH") {
            const std::optional<QJsonObject> body = request.jsonBody();
            if (!body)
                return error(400, text("Invalid JSON payload."));
            // The body and the mask are checked before the sender, so a bad request to edit
            // another person's message gives 400, not 403.
            if (request.queryValue("updateMask") != QStringLiteral("text"))
                return error(400, text("Unsupported update mask."));
            if (!own)
                return error(403, text("Only the sender can edit a message."));
            message.insert("text", body->value("text").toString());
            // Reads the clock without moving it, so the next message added may carry the same time
            // as this edit.
            message.insert("lastUpdateTime", rfc3339::format(now, 6));
            return Response::json(200, servedMessage(message));
        }
        if (request.method == "DELETE") {
            if (!own)
                return error(403, text("Only the sender can delete a message."));
            // Clears the content but keeps the entry with its name, thread, sender and creation
            // time, so showDeleted can still list it and its thread still counts as existing. The
            // deletionMetadata is what isDeleted looks for.
            message.remove("text");
            message.remove("attachment");
            message.insert("deletionMetadata", QJsonObject{{"deletionType", "CREATOR"}});
            message.insert("deleteTime", rfc3339::format(now, 6));
            return Response::json(200, QJsonObject{});
        }
        return error(404, text("Method not found."));
    }

    // ---- Reactions -----------------------------------------------------------------------------

    Response listReactions(const RecordedRequest &request, const QString &messageName) {
        QList<QJsonObject> found = reactions.value(messageName);
        if (const auto filter = request.queryValue("filter")) {
            const auto clauses = parseFilter(*filter);
            if (!clauses)
                return error(400, text("Invalid filter."));
            // Each clause narrows the list further, so emoji.unicode = "A" AND user.name =
            // "users/1" leaves only that person's A. The value has to be quoted.
            for (const QList<FilterToken> &clause : *clauses) {
                if (clause.size() != 3 || clause[1].text != QLatin1String("=") || !clause[2].quoted)
                    return error(400, text("Invalid filter."));
                const QString field = clause[0].text;
                if (field != QLatin1String("emoji.unicode") && field != QLatin1String("user.name"))
                    return error(400, text("Invalid filter."));
                found.removeIf([&](const QJsonObject &reaction) {
                    const QString value = field == QLatin1String("emoji.unicode")
                                              ? reaction.value("emoji").toObject().value("unicode").toString()
                                              : reaction.value("user").toObject().value("name").toString();
                    return value != clause[2].text;
                });
            }
        }
        return page(served(found, servedReaction), request, 25, 200, text("reactions"));
    }

    Response createReaction(const RecordedRequest &request, const QString &messageName) {
        const std::optional<QJsonObject> body = request.jsonBody();
        // An unreadable body, a missing emoji and an emoji without unicode text all end as an
        // empty string and share one error.
        const QString emoji = body ? body->value("emoji").toObject().value("unicode").toString() : QString();
        if (emoji.isEmpty())
            return error(400, text("An emoji is required."));
        return Response::json(200, servedReaction(reactionBy(messageName, ownUserName(), emoji)));
    }

    // Keeps at most one reaction for each message, person and emoji: a repeat returns the existing
    // one without a new name or a higher count. It does not check the message; chatAPI has done so
    // for requests.
    QJsonObject reactionBy(const QString &messageName, const QString &userName, const QString &emoji) {
        for (const QJsonObject &reaction : reactions.value(messageName)) {
            if (reaction.value("user").toObject().value("name").toString() == userName
                && reaction.value("emoji").toObject().value("unicode").toString() == emoji)
                return reaction;
        }
        const QJsonObject reaction{{"name", messageName + "/reactions/" + newId("R")},
                                   {"user", QJsonObject{{"name", userName}, {"type", "HUMAN"}}},
                                   {"emoji", QJsonObject{{"unicode", emoji}}}};
        reactions[messageName].append(reaction);
        // Must follow the append, because the summaries are counted from the stored list.
        refreshReactionSummaries(messageName);
        return reaction;
    }

    Response deleteReaction(const QString &reactionName) {
        const QString messageName = reactionName.left(reactionName.indexOf(QLatin1String("/reactions/")));
        // A reference, not a copy, so that the erase below changes the store. For a message
        // without reactions this creates an empty list, and the search then ends in 404.
        QList<QJsonObject> &list = reactions[messageName];
        const auto it = std::find_if(list.begin(), list.end(), [&](const QJsonObject &reaction) {
            return reaction.value("name").toString() == reactionName;
        });
        if (it == list.end())
            return error(404, text("Reaction not found."));
        if (it->value("user").toObject().value("name").toString() != ownUserName())
            return error(403, text("Only the user who reacted can remove a reaction."));
        list.erase(it);
        // Counts again after the erase, so the number goes down, or the summary disappears with
        // the last reaction.
        refreshReactionSummaries(messageName);
        return Response::json(200, QJsonObject{});
    }

    // ---- Read state and notification settings --------------------------------------------------

    Response userState(const RecordedRequest &request, const QString &spaceName, const QString &resource) {
        Space *space = findSpace(spaceName);
        if (space == nullptr)
            return error(404, text("Space not found."));
        const QString name = text("users/me/") + spaceName + "/" + resource;
        if (resource == QLatin1String("spaceNotificationSetting") && request.method == "GET") {
            // The defaults apply until a test sets something. The loop then lets each field the
            // test gave replace the default and adds any others.
            QJsonObject setting{{"name", name}, {"notificationSetting", "ALL"}, {"muteSetting", "UNMUTED"}};
            for (auto it = space->notificationSetting.begin(); it != space->notificationSetting.end(); ++it)
                setting.insert(it.key(), it.value());
            return Response::json(200, setting);
        }
        if (resource != QLatin1String("spaceReadState"))
            return error(404, text("Method not found."));
        if (request.method == "PATCH") {
            const std::optional<QJsonObject> body = request.jsonBody();
            // Both spellings of the field are accepted as the mask, and the time must parse, so a
            // time stored through this request is readable.
            const QString mask = request.queryValue("updateMask").value_or(QString());
            if (!body || (mask != QLatin1String("last_read_time") && mask != QLatin1String("lastReadTime"))
                || !rfc3339::parse(body->value("lastReadTime").toString()))
                return error(400, text("Invalid read state."));
            // The text is kept as sent and not compared with the earlier value, so a client can
            // also move the time back to mark messages unread.
            space->lastReadTime = body->value("lastReadTime").toString();
        } else if (request.method != "GET") {
            return error(404, text("Method not found."));
        }
        // A successful PATCH comes here as well and gets the same answer as a GET.
        QJsonObject state{{"name", name}};
        if (space->lastReadTime)
            state.insert("lastReadTime", *space->lastReadTime);
        return Response::json(200, state);
    }

    // ---- Search --------------------------------------------------------------------------------

    Response search(const RecordedRequest &request) {
        const std::optional<QJsonObject> body = request.jsonBody();
        // A missing filter reads as empty text, which parseFilter refuses, so search needs one.
        // Getting past the check below also proves that a body exists, which the later reads of it
        // count on.
        const auto clauses = body ? parseFilter(body->value("filter").toString()) : std::nullopt;
        if (!clauses)
            return error(400, text("A valid filter is required."));
        QList<QJsonObject> found;
        for (const Space &space : spaces) {
            for (const QJsonObject &message : space.messages) {
                if (!isDeleted(message) && matchesSearch(message, *clauses))
                    found.append(message);
            }
        }
        // Newest first, unlike the default order of listMessages; messages with equal times keep
        // the order in which they were found.
        std::stable_sort(found.begin(), found.end(),
                         [](const QJsonObject &a, const QJsonObject &b) { return createSeconds(a) > createSeconds(b); });
        // Each hit is wrapped in an object under "message", where listMessages returns the bare
        // messages.
        QList<QJsonObject> results;
        for (const QJsonObject &message : found)
            results.append(QJsonObject{{"message", servedMessage(message)}});
        const QJsonValue size = body->value("pageSize");
        const QJsonValue token = body->value("pageToken");
        // The number is turned into text so that pageOf applies the same checks as for query
        // values. A pageSize or pageToken of the wrong JSON type counts as absent.
        return pageOf(results, size.isDouble() ? std::optional(QString::number(size.toInt())) : std::nullopt,
                      token.isString() ? std::optional(token.toString()) : std::nullopt, 25, 100, text("results"), {});
    }

    // The clauses are joined by AND, so the first one that fails decides. The shape of a clause,
    // its token count and quoting, selects the test.
    static bool matchesSearch(const QJsonObject &message, const QList<QList<FilterToken>> &clauses) {
        const double created = createSeconds(message);
        for (const QList<FilterToken> &clause : clauses) {
            // A quoted text on its own is a search word: it may stand anywhere in the message
            // text, in any letter case.
            if (clause.size() == 1 && clause[0].quoted) {
                if (!message.value("text").toString().contains(clause[0].text, Qt::CaseInsensitive))
                    return false;
            } else if (clause.size() == 1 && clause[0].text == QLatin1String("attachment:*")) {
                if (message.value("attachment").toArray().isEmpty())
                    return false;
            } else if (clause.size() == 1 && clause[0].text == QLatin1String("has_link()")) {
                if (!message.value("text").toString().contains(QLatin1String("https://")))
                    return false;
            } else if (clause.size() == 3 && clause[2].quoted) {
                const QString field = clause[0].text;
                const QString op = clause[1].text;
                const QString value = clause[2].text;
                if (field == QLatin1String("space.name") && op == QLatin1String("=")) {
                    if (message.value("space").toObject().value("name").toString() != value)
                        return false;
                } else if (field == QLatin1String("sender.name") && op == QLatin1String("=")) {
                    if (message.value("sender").toObject().value("name").toString() != value)
                        return false;
                } else if (field == QLatin1String("create_time")) {
                    const auto bound = rfc3339::parse(value);
                    // The lower bound is included and the upper is not, so >= 10:00:00 with <
                    // 10:00:01 finds a message from 10:00:00 but not one from 10:00:01. A bound
                    // that does not parse matches nothing.
                    if (!bound || (op == QLatin1String(">=") && created < bound->secondsSince2001)
                        || (op == QLatin1String("<") && created >= bound->secondsSince2001))
                        return false;
                }
            }
        }
        return true;
    }

    // ---- Spaces made by the client -------------------------------------------------------------

    Response setUpSpace(const RecordedRequest &request) {
        const std::optional<QJsonObject> body = request.jsonBody();
        if (!body)
            return error(400, text("Invalid JSON payload."));
        const QString requestId = body->value("requestId").toString();
        // Here the id is in the body, not in the query as for messages. A repeat returns the space
        // made the first time, without comparing the rest of the request.
        if (!requestId.isEmpty() && setupRequestIds.contains(requestId)) {
            if (const Space *existing = findSpace(setupRequestIds.value(requestId)))
                return Response::json(200, spaceJson(*existing));
        }
        const QJsonObject spaceRequest = body->value("space").toObject();
        const QString type = spaceRequest.value("spaceType").toString();
        QStringList members;
        for (const QJsonValue &membership : body->value("memberships").toArray()) {
            QString name = membership.toObject().value("member").toObject().value("name").toString();
            // A member named by e-mail address is the person with that address, when known.
            for (const QJsonObject &person : QList<QJsonObject>{me} + people) {
                for (const QJsonValue &email : person.value("emailAddresses").toArray()) {
                    if (text("users/") + email.toObject().value("value").toString().toLower() == name.toLower())
                        name = text("users/") + person.value("resourceName").toString().mid(7);
                }
            }
            members.append(name);
        }
        // The memberships name the other people, since the caller is added below. A direct message
        // therefore needs exactly one entry and the other types at least one.
        if ((type != QLatin1String("DIRECT_MESSAGE") && type != QLatin1String("GROUP_CHAT")
             && type != QLatin1String("SPACE"))
            || members.isEmpty() || (type == QLatin1String("DIRECT_MESSAGE") && members.size() != 1))
            return error(400, text("Invalid space setup."));
        // There is one direct message for each pair of people, so an existing one is returned,
        // even if it has no message yet and is not listed.
        if (type == QLatin1String("DIRECT_MESSAGE")) {
            for (const Space &space : spaces) {
                if (space.object.value("spaceType").toString() != QLatin1String("DIRECT_MESSAGE"))
                    continue;
                QStringList names;
                for (const QJsonObject &membership : space.memberships)
                    names.append(membership.value("member").toObject().value("name").toString());
                names.sort();
                QStringList wanted{ownUserName(), members.first()};
                // Both name lists are sorted so that the comparison does not depend on who was
                // added first.
                wanted.sort();
                if (names == wanted)
                    return Response::json(200, spaceJson(space));
            }
        }
        QJsonObject object = spaceRequest;
        // Replaces any name the client sent, so the server alone chooses it.
        object.insert("name", text("spaces/") + newId("S"));
        if (type == QLatin1String("DIRECT_MESSAGE"))
            object.insert("singleUserBotDm", false);
        // Only a SPACE is listed at once; the other types wait for their first message. The
        // reference leads into the spaces list and stays valid because nothing is added to that
        // list before the return.
        Space &space =
            spaces.emplace_back(Space{object, {}, {}, std::nullopt, {}, {}, type == QLatin1String("SPACE")});
        addMembership(space, QJsonObject{{"name", ownUserName()}, {"type", "HUMAN"}});
        for (const QString &member : members)
            addMembership(space, QJsonObject{{"name", member}, {"type", "HUMAN"}});
        if (!requestId.isEmpty())
            setupRequestIds.insert(requestId, object.value("name").toString());
        return Response::json(200, spaceJson(space));
    }

    // ---- Uploads and media ---------------------------------------------------------------------

    Response upload(const RecordedRequest &request, const QString &spaceName) {
        if (findSpace(spaceName) == nullptr)
            return error(404, text("Space not found."));
        const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
        const qsizetype boundaryAt = contentType.indexOf("boundary=");
        if (request.queryValue("uploadType") != QStringLiteral("multipart")
            || !contentType.startsWith("multipart/related;") || boundaryAt < 0)
            return error(400, text("A multipart upload is required."));
        // Takes all that follows "boundary=", so the boundary has to be the last parameter of the
        // header and written without quotes.
        const QByteArray delimiter = "--" + contentType.mid(boundaryAt + 9);
        const QByteArray &body = request.body;
        // --B CRLF part (CRLF --B CRLF part)* CRLF --B-- [CRLF]
        QByteArray inner = body;
        if (inner.endsWith("\r\n"))
            inner.chop(2);
        if (!inner.startsWith(delimiter + "\r\n") || !inner.endsWith("\r\n" + delimiter + "--"))
            return error(400, text("Malformed multipart body."));
        // Drops the first delimiter and its line end (delimiter + 2 bytes) from the front, and the
        // line end, delimiter and "--" (delimiter + 4) from the back. With a delimiter of 10
        // bytes, a body of 126 leaves 126 - 20 - 6 = 100.
        inner = inner.mid(delimiter.size() + 2, inner.size() - 2 * delimiter.size() - 6);
        QList<QByteArray> parts;
        for (qsizetype start = 0;;) {
            // Only the delimiter with a line end on both sides separates parts, so line breaks
            // inside the file content are kept. When none is left, the rest is the last part.
            const qsizetype end = inner.indexOf("\r\n" + delimiter + "\r\n", start);
            parts.append(inner.mid(start, end < 0 ? -1 : end - start));
            if (end < 0)
                break;
            start = end + delimiter.size() + 4;
        }
        // The order matters from here on: the first part is the JSON metadata and the second is
        // the file.
        if (parts.size() != 2)
            return error(400, text("Malformed multipart body."));
        QList<QPair<QByteArray, QByteArray>> sections;
        for (const QByteArray &part : parts) {
            const qsizetype split = part.indexOf("\r\n\r\n");
            if (split < 0)
                return error(400, text("Malformed multipart body."));
            QByteArray partType;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes. A part without the header keeps an empty type.
            for (const QByteArray &line : part.left(split).split('\n')) {
                if (line.trimmed().toLower().startsWith("content-type:"))
                    partType = line.mid(line.indexOf(':') + 1).trimmed();
            }
            sections.append({partType, part.mid(split + 4)});
        }
        // Metadata that is not valid JSON becomes an empty object and so ends in the missing file
        // name error.
        const QJsonObject metadata = QJsonDocument::fromJson(sections[0].second).object();
        const QString filename = metadata.value("filename").toString();
        if (filename.isEmpty())
            return error(400, text("A file name is required."));
        // The two numbers are drawn from left to right, so the name ending in U5 comes with
        // upload-token-6.
        Upload stored{filename, sections[1].first, spaceName + "/attachments/" + newId("U"), text("upload-token-") + QString::number(nextId++)};
        uploads.append(stored);
        // The same resource name leads to both records: createMessage finds the upload by it and
        // mediaDownload finds the bytes.
        media.insert(stored.resourceName, Media{sections[1].second, sections[1].first});
        return Response::json(200, QJsonObject{{"attachmentDataRef", QJsonObject{{"resourceName", stored.resourceName},
                                                                       {"attachmentUploadToken", stored.token}}}});
    }

    Response mediaDownload(const RecordedRequest &request, const QString &resourceName) {
        if (request.queryValue("alt") != QStringLiteral("media"))
            return error(400, text("Media downloads need alt=media."));
        const auto it = media.constFind(resourceName);
        if (it == media.constEnd())
            return error(404, text("Media not found."));
        // The body is the stored bytes as they are, not JSON, with the content type given at
        // upload or by addMedia.
        return Response{Response::Kind::answer, 200, {{"Content-Type", it->contentType}}, it->bytes, std::nullopt};
    }
};

FakeGoogleServer::FakeGoogleServer() : m_state(std::make_unique<State>()) {
    State &state = *m_state;
    // The model compares the Host header with these values, so a request is recognised only once
    // they are set.
    state.endpoints.chatAPI = kChatHost;
    state.endpoints.peopleAPI = kPeopleHost;
    state.endpoints.meetAPI = kMeetHost;
    state.network.route(state.server);
    // A complete default user, so a test can send and react without calling setMe. The
    // resourceName needs the "people/" prefix that ownUserName cuts off.
    state.me = QJsonObject{
        {"resourceName", text("people/") + QLatin1String(kOwnID)},
        {"names", QJsonArray{QJsonObject{{"displayName", "Test User"}, {"metadata", QJsonObject{{"primary", true}}}}}},
        {"emailAddresses",
         QJsonArray{QJsonObject{{"value", "test.user@example.com"}, {"metadata", QJsonObject{{"primary", true}}}}}}};
    // The prefix "/" covers every path of these methods, so choosing a handler is left to State.
    // Capturing state by reference works because State is on the heap and owns the server that
    // keeps the handler.
    for (const QByteArray method : {"GET", "POST", "PATCH", "PUT", "DELETE"}) {
        state.server.setHandler(method, QStringLiteral("/"),
                                [&state](const RecordedRequest &request) { return state.answer(request); },
                                HttpsTestServer::Match::prefix);
    }
}

// Defaulted here and not in the class, because the unique_ptr needs the full definition of State
// to delete it.
FakeGoogleServer::~FakeGoogleServer() = default;

GoogleEndpoints FakeGoogleServer::endpoints() const { return m_state->endpoints; }
// This reference and the two below lead into State and are valid only as long as this object
// lives.
HttpClient &FakeGoogleServer::client() { return m_state->client; }
TestNetwork &FakeGoogleServer::network() { return m_state->network; }
HttpsTestServer &FakeGoogleServer::server() { return m_state->server; }

void FakeGoogleServer::enqueue(const QByteArray &method, const QString &path, Response response) {
    m_state->scripts.enqueue(method, path, std::move(response));
}

void FakeGoogleServer::setHandler(const QByteArray &method, const QString &path, Handler handler) {
    m_state->scripts.setHandler(method, path, std::move(handler));
}

// Goes past the scripts, so a handler set by a test can fetch the model's answer and change it
// without calling itself again. Any change the request makes to the model still happens.
FakeGoogleServer::Response FakeGoogleServer::modelAnswer(const RecordedRequest &request) {
    return m_state->model(request);
}

void FakeGoogleServer::setAcceptedTokens(QStringList tokens) { m_state->acceptedTokens = std::move(tokens); }
void FakeGoogleServer::setRejectFieldMasks(bool reject) { m_state->rejectFieldMasks = reject; }

QList<FakeGoogleServer::RecordedRequest> FakeGoogleServer::requests() const { return m_state->server.requests(); }

QList<FakeGoogleServer::RecordedRequest> FakeGoogleServer::requests(const QByteArray &method, const QString &path) const {
    return m_state->server.requests(method, path);
}

Timestamp FakeGoogleServer::now() const { return m_state->now; }
void FakeGoogleServer::setNow(Timestamp now) { m_state->now = now; }

// Who owns a message or reaction is judged by this person at each request, so after a change the
// earlier ones belong to someone else and can no longer be edited or removed.
void FakeGoogleServer::setMe(QJsonObject person) { m_state->me = std::move(person); }
QString FakeGoogleServer::ownUserName() const { return m_state->ownUserName(); }
void FakeGoogleServer::addPerson(QJsonObject person) { m_state->people.append(std::move(person)); }

// Listed at once, whatever its type, unlike a direct message or group made through setup. The
// returned object is the stored one without the worked-out membershipCount, which space() adds.
QJsonObject FakeGoogleServer::addSpace(QJsonObject space) {
    if (!space.contains("name"))
        space.insert("name", text("spaces/") + m_state->newId("S"));
    if (!space.contains("spaceType"))
        space.insert("spaceType", "SPACE");
    m_state->spaces.append(State::Space{space, {}, {}, std::nullopt, {}, {}, true});
    return space;
}

std::optional<QJsonObject> FakeGoogleServer::space(const QString &name) const {
    if (const State::Space *space = m_state->findSpace(name))
        return m_state->spaceJson(*space);
    return std::nullopt;
}

// Includes spaces that a client's list request would still leave out.
QList<QJsonObject> FakeGoogleServer::spaces() const {
    QList<QJsonObject> all;
    for (const State::Space &space : m_state->spaces)
        all.append(m_state->spaceJson(space));
    return all;
}

// An unknown space name is ignored without a sign, here and in the other setters that take one.
void FakeGoogleServer::addMember(const QString &spaceName, QJsonObject member) {
    if (State::Space *space = m_state->findSpace(spaceName))
        m_state->addMembership(*space, std::move(member));
}

// Skips the checks of createMessage, so a test can store any fields, including attachments that
// were not uploaded. An unknown space gives an empty object.
QJsonObject FakeGoogleServer::addMessage(const QString &spaceName, QJsonObject message) {
    State::Space *space = m_state->findSpace(spaceName);
    return space ? m_state->addMessageTo(*space, std::move(message)) : QJsonObject();
}

// Returns the stored message with its full sender, not the trimmed form a client gets, and finds
// deleted messages too.
std::optional<QJsonObject> FakeGoogleServer::message(const QString &name) const {
    if (const QJsonObject *message = m_state->findMessage(name))
        return *message;
    return std::nullopt;
}

// In the order of adding, with deleted messages included and without sorting by time.
QList<QJsonObject> FakeGoogleServer::messages(const QString &spaceName) const {
    const State::Space *space = m_state->findSpace(spaceName);
    return space ? space->messages : QList<QJsonObject>();
}

// Takes any user name, which is how a test adds reactions of other people; a request reacts only
// as the signed-in person.
QJsonObject FakeGoogleServer::addReaction(const QString &messageName, const QString &userName, const QString &emoji) {
    return m_state->reactionBy(messageName, userName, emoji);
}

QList<QJsonObject> FakeGoogleServer::reactions(const QString &messageName) const {
    return m_state->reactions.value(messageName);
}

// The time is stored unchecked, whereas a client's PATCH must send one that parses.
void FakeGoogleServer::setLastReadTime(const QString &spaceName, const QString &lastReadTime) {
    if (State::Space *space = m_state->findSpace(spaceName))
        space->lastReadTime = lastReadTime;
}

// Empty both for an unknown space and for one without a read time.
std::optional<QString> FakeGoogleServer::lastReadTime(const QString &spaceName) const {
    const State::Space *space = m_state->findSpace(spaceName);
    return space ? space->lastReadTime : std::nullopt;
}

// Replaces the earlier fields as a whole; those not given again fall back to the defaults.
void FakeGoogleServer::setNotificationSetting(const QString &spaceName, QJsonObject setting) {
    if (State::Space *space = m_state->findSpace(spaceName))
        space->notificationSetting = std::move(setting);
}

// Makes bytes available for download without an upload record, so a message sent by a client
// cannot attach them. The same name again replaces the earlier entry.
void FakeGoogleServer::addMedia(const QString &resourceName, QByteArray bytes, QByteArray contentType) {
    m_state->media.insert(resourceName, State::Media{std::move(bytes), std::move(contentType)});
}

// Tells an unknown name, which gives no value, from a file that is stored but has no bytes.
std::optional<QByteArray> FakeGoogleServer::media(const QString &resourceName) const {
    const auto it = m_state->media.constFind(resourceName);
    return it == m_state->media.constEnd() ? std::nullopt : std::optional(it->bytes);
}

} // namespace orvane
