// Members of a conversation, its activity and the user's read state.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GoogleFieldMaskRejected.h"
#include "Google/GoogleTimestampFormatter.h"

#include <cmath>

namespace orvane {

namespace {

// Lists a conversation's members, finds its newest activity and reads or moves the user's read
// time. members() gathers the pages through membersPage() and then looks up the people still
// without a name. refreshActivity() runs newestActivity(), which calls latestMessageTimes() page
// by page with one shared ActivityScan, and compares the newest root message with lastReadTime().
// markRead() writes to the same read state resource that lastReadTime() reads.
const QString kSpacePrefix = QStringLiteral("spaces/");
const QString kBot = QStringLiteral("BOT");
constexpr int kLongestActivityScan = 3;

QString readStatePath(const QString &spaceID) {
    return QStringLiteral("/v1/users/me/") + spaceID + QStringLiteral("/spaceReadState");
}

bool isRootMessage(const GoogleObject &message) {
    // Replies in a thread and deleted messages do not make a conversation unread. An empty
    // deletionMetadata object counts as not deleted.
    if (message.boolean(QStringLiteral("threadReply")) == true)
        return false;
    const std::optional<GoogleObject> deletion = message.object(QStringLiteral("deletionMetadata"));
    return !deletion || deletion->values.isEmpty();
}

// The earliest whole millisecond not before `time`, at the microsecond precision times carry
// (a time read as ".123" is a whole millisecond, even if its binary form lies a hair above).
Timestamp roundedUpToMillisecond(Timestamp time) {
    // Rounding down could put the read time before the message just read, which would then stay
    // unread. A time of 10.123001 gives 123001 microseconds and becomes 10.124, while 10.123
    // stored a hair too high rounds to 123000 first and stays 10.123. A fraction of .9995 carries
    // over into the next second.
    const double whole = std::floor(time.secondsSince2001);
    const double microseconds = std::round((time.secondsSince2001 - whole) * 1e6);
    const double milliseconds = std::ceil(microseconds / 1000.0);
    return Timestamp{whole + milliseconds / 1000.0};
}

} // namespace

QCoro::Task<QList<ChatMember>> GoogleChatService::members(QString spaceID, CancelToken token) {
    validateResourceName(spaceID, kSpacePrefix);
    const QString epoch = m_identityEpoch;
    QList<ChatMember> collected;
    QStringList pending;
    // Each page appends to the two lists by reference. They live in this coroutine, which waits
    // until the last page is done.
    co_await forEachPage([&](std::optional<QString> pageToken) {
        return membersPage(spaceID, std::move(pageToken), epoch, collected, pending, token);
    });

    const QHash<QString, ChatMember> resolved = co_await resolveIdentities(pending, epoch, token);
    // Throws where resolveIdentities() would return a partial result, so callers never take a
    // half-resolved list for the real one.
    if (m_identityEpoch != epoch || token.isCancelled())
        throw CancellationError();
    for (ChatMember &member : collected) {
        // People whose lookup gave nothing keep the "Unresolved participant" entry from
        // membersPage().
        if (const auto found = resolved.constFind(member.id); found != resolved.constEnd())
            member = *found;
    }
    co_return collected;
}

QCoro::Task<std::optional<GoogleObject>> GoogleChatService::membersPage(QString spaceID,
                                                                        std::optional<QString> pageToken, QString epoch,
                                                                        QList<ChatMember> &collected,
                                                                        QStringList &pending, CancelToken token) {
    Query query{{QStringLiteral("pageSize"), QStringLiteral("100")}};
    if (pageToken)
        query.insert(QStringLiteral("pageToken"), *pageToken);
    const QString path = QStringLiteral("/v1/") + spaceID + QStringLiteral("/members");
    const GoogleObject page = co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
    // Must come before the loop, which writes to the identity cache: members from an old
    // generation may not get in.
    if (m_identityEpoch != epoch)
        throw CancellationError();

    for (const GoogleObject &membership : page.objects(QStringLiteral("memberships"))) {
        const GoogleObject member = membership.object(QStringLiteral("member")).value_or(GoogleObject());
        const QString name = member.rawString(QStringLiteral("name")).value_or(QString());
        if (name.isEmpty())
            continue;
        const QString displayName = member.rawString(QStringLiteral("displayName")).value_or(QString());
        const std::optional<QString> type = member.string(QStringLiteral("type"));
        const auto cachedIt = m_identities.constFind(name);
        const std::optional<ChatMember> cached =
            cachedIt == m_identities.constEnd() ? std::nullopt : std::optional<ChatMember>(*cachedIt);

        // Comes first, so an anonymous member is neither cached nor looked up, even if a display
        // name is present.
        if (member.boolean(QStringLiteral("isAnonymous")) == true) {
            collected.append(ChatMember{name, QStringLiteral("Unavailable participant"), std::nullopt, std::nullopt, type});
        } else if (!displayName.isEmpty()) {
            // The name from the membership replaces the cached one, while email and photo are
            // kept. The profile is not marked as fetched, so a later lookup can still add them.
            const ChatMember known{name, displayName, cached ? cached->email : std::nullopt,
                                   cached ? cached->photoURL : std::nullopt, type};
            m_identities.insert(name, known);
            collected.append(known);
        } else if (type == kBot) {
            // A cached app keeps its name, and only a new one is called "Chat app". With the type
            // set in the cache, resolveSenders() can skip the app's messages.
            ChatMember app = cached.value_or(ChatMember{name, QStringLiteral("Chat app"), std::nullopt, std::nullopt,
                                                        std::nullopt});
            app.type = kBot;
            m_identities.insert(name, app);
            collected.append(app);
        } else if (cached) {
            collected.append(*cached);
        } else {
            // The placeholder is not put into the cache. storeLookedUpProfile() prefers a cached
            // name to an email, so a cached placeholder would hide the address.
            collected.append(ChatMember{name, QStringLiteral("Unresolved participant (") + name + u')', std::nullopt,
                                        std::nullopt, type});
            pending.append(name);
        }
    }
    co_return page;
}

QCoro::Task<Conversation> GoogleChatService::refreshActivity(Conversation conversation, CancelToken token) {
    validateResourceName(conversation.id, kSpacePrefix);
    const ActivityScan scan = co_await newestActivity(conversation.id, token);
    if (scan.newestMessage)
        conversation.lastActivity = *scan.newestMessage;
    // Three outcomes: a root message is compared with the read time; a finished scan without one
    // means nothing is unread; a scan that stopped early proves nothing, so the earlier values
    // stay.
    if (scan.newestRoot) {
        conversation.newestRootAt = scan.newestRoot;
        // Without a read time any root message is later than the distant past, so the conversation
        // counts as unread. A root at exactly the read time counts as read.
        const Timestamp lastRead = (co_await lastReadTime(conversation.id, token)).value_or(kDistantPast);
        conversation.unread = *scan.newestRoot > lastRead;
    } else if (scan.complete) {
        conversation.newestRootAt.reset();
        conversation.unread = false;
    }
    co_return conversation;
}

QCoro::Task<GoogleChatService::ActivityScan> GoogleChatService::newestActivity(QString spaceID, CancelToken token) {
    ActivityScan scan;
    std::optional<GoogleObject> page = co_await latestMessageTimes(spaceID, std::nullopt, scan, token);
    // latestMessageTimes() returns no page once it has its answer or has reached its limit, which
    // ends the loop.
    while (page) {
        const std::optional<QString> next = page->string(QStringLiteral("nextPageToken"));
        if (!next)
            break;
        // A cursor that returns would only bring the same messages again, so the scan fails and
        // does not report them as older ones.
        if (scan.seenPageTokens.contains(*next))
            throw repeatedPageCursor();
        scan.seenPageTokens.insert(*next);
        page = co_await latestMessageTimes(spaceID, next, scan, token);
    }
    co_return scan;
}

QCoro::Task<std::optional<GoogleObject>> GoogleChatService::latestMessageTimes(QString spaceID,
                                                                               std::optional<QString> pageToken,
                                                                               ActivityScan &scan, CancelToken token) {
    const QString path = QStringLiteral("/v1/") + spaceID + QStringLiteral("/messages");
    Query query{{QStringLiteral("pageSize"), QStringLiteral("25")},
                {QStringLiteral("orderBy"), QStringLiteral("create_time desc")}};
    // Asks only for the fields the scan reads. Once the server has refused the mask, later calls
    // leave it out and save the failing request.
    if (!m_partialMessageFieldsRejected)
        query.insert(QStringLiteral("fields"), QStringLiteral("messages(createTime,threadReply),nextPageToken"));
    if (pageToken)
        query.insert(QStringLiteral("pageToken"), *pageToken);

    GoogleObject page;
    // C++ does not allow co_await inside a catch block, so the handler only sets a flag and the
    // second request follows after it.
    bool maskRejected = false;
    try {
        page = co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
    } catch (const GoogleFieldMaskRejected &) {
        maskRejected = true;
    }
    if (maskRejected) {
        m_partialMessageFieldsRejected = true;
        query.remove(QStringLiteral("fields"));
        page = co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
    }

    ++scan.pages;
    const QList<GoogleObject> messages = page.objects(QStringLiteral("messages"));
    // The messages come newest first, so the first one gives the latest activity, even if it is a
    // reply or deleted. Later pages do not replace it.
    if (!scan.newestMessage && !messages.isEmpty())
        scan.newestMessage =
            parseGoogleTimestamp(messages.first().rawString(QStringLiteral("createTime")).value_or(QString()));
    for (const GoogleObject &message : messages) {
        if (!isRootMessage(message))
            continue;
        const std::optional<Timestamp> time =
            parseGoogleTimestamp(message.rawString(QStringLiteral("createTime")).value_or(QString()));
        // Skipping this message would let an older root pass as the newest and could show an
        // unread conversation as read.
        if (!time)
            throw ChatError::unsupported(QStringLiteral("Google returned an invalid message timestamp."));
        scan.newestRoot = time;
        // In descending order the first root found is the newest, so the scan is complete even if
        // more pages exist.
        scan.complete = true;
        co_return std::nullopt;
    }
    // No root on this page, so the scan is complete only if no page follows. With 25 messages to a
    // page it gives up after three pages, 75 messages at most, and then stays incomplete if a
    // token is left.
    scan.complete = !page.string(QStringLiteral("nextPageToken"));
    if (scan.pages >= kLongestActivityScan)
        co_return std::nullopt;
    co_return page;
}

QCoro::Task<std::optional<Timestamp>> GoogleChatService::lastReadTime(QString spaceID, CancelToken token) {
    validateResourceName(spaceID, kSpacePrefix);
    const QString path = readStatePath(spaceID);
    const GoogleObject state = co_await request(path, "GET", {}, std::nullopt, m_endpoints.chatAPI, false, token);
    // An empty result means no readable read time; refreshActivity() then treats the conversation
    // as never read.
    co_return parseGoogleTimestamp(state.rawString(QStringLiteral("lastReadTime")).value_or(QString()));
}

QCoro::Task<> GoogleChatService::markRead(QString spaceID, Timestamp readThrough, CancelToken token) {
    // A write: only exactly a conversation's name may move a read time.
    requireResourceShape(spaceID, {QStringLiteral("spaces")});
    co_await paceWrite(spaceID, token);
    const QString path = readStatePath(spaceID);
    const Query query{{QStringLiteral("updateMask"), QStringLiteral("last_read_time")}};
    // The time is rounded up so that it reaches the message it is meant to cover;
    // refreshActivity() would otherwise still find that message later than the read time.
    const QJsonObject body{
        {QStringLiteral("lastReadTime"), googleFractionalTimestampFormatter.string(roundedUpToMillisecond(readThrough))}};
    co_await request(path, "PATCH", query, body, m_endpoints.chatAPI, true, token);
}

} // namespace orvane
