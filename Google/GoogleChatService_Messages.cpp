// Message pages, single messages, and posting, editing and deleting messages.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GoogleResourceShape.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// Lists, fetches, posts, edits and deletes messages through request(), and decodes the answers
// that carry a message with message(const GoogleObject &). Reads go to the request once the names
// are checked, while writes first await paceWrite() for the space. Listing may join several API
// pages into one result and returns it oldest first, although the server is asked for newest
// first. send() and edit() throw ChatError::ambiguous() when the answer does not show what
// happened, so callers must not take that error for proof that nothing changed.
const QString kSpacePrefix = QStringLiteral("spaces/");
// Pages one newest-page call may walk while it finds only thread replies and deleted messages.
constexpr int kNewestPageBudget = 5;

// "spaces/{space}/messages/{message}" and nothing else: an edit or a delete of a malformed name
// must never reach the conversation itself.
const QStringList kMessageShape{QStringLiteral("spaces"), QStringLiteral("messages")};

} // namespace

QCoro::Task<Page<ChatMessage>> GoogleChatService::messages(QString spaceID, std::optional<QString> threadID,
                                                           std::optional<QString> pageToken, CancelToken token) {
    validateResourceName(spaceID, kSpacePrefix);
    Query query{{QStringLiteral("pageSize"), QStringLiteral("100")},
                {QStringLiteral("orderBy"), QStringLiteral("create_time desc")},
                {QStringLiteral("showDeleted"), QStringLiteral("true")}};
    if (pageToken)
        query.insert(QStringLiteral("pageToken"), *pageToken);

    // Without a token up to five pages are read, so at 100 a page at most 500 messages; a caller
    // that passes a token gets one page per call.
    int budget = pageToken ? 1 : kNewestPageBudget;
    if (threadID) {
        // The filter takes the name unquoted, so only a name of exactly the thread shape may
        // enter it: no blank or operator can widen the listing.
        validateResourceName(*threadID, spaceID + QStringLiteral("/threads/"));
        requireResourceShape(*threadID, {QStringLiteral("spaces"), QStringLiteral("threads")});
        query.insert(QStringLiteral("filter"), QStringLiteral("thread.name = ") + *threadID);
        // Replies do not count as top level in the loop below, so a thread listing would otherwise
        // keep fetching in search of a message it may not contain.
        budget = 1;
    }

    // Seeded with the caller's token, so an answer pointing back to the page just requested is
    // caught as well as a longer cycle.
    QSet<QString> seenTokens;
    if (pageToken)
        seenTokens.insert(*pageToken);
    QSet<QString> seenIDs;
    QList<ChatMessage> collected;
    std::optional<QString> next;
    const QString path = QStringLiteral("/v1/") + spaceID + QStringLiteral("/messages");
    for (int fetched = 0;; ++fetched) {
        token.throwIfCancelled();
        const GoogleObject response =
            co_await request(path, "GET", query, std::nullopt, m_endpoints.chatAPI, false, token);
        // Decoding also feeds m_identities, so even a message dropped as a duplicate may add its
        // sender's name.
        for (const GoogleObject &object : response.objects(QStringLiteral("messages"))) {
            ChatMessage decoded = message(object);
            // Pages can overlap when the conversation changes between two requests; the copy met
            // first is kept.
            if (seenIDs.contains(decoded.id))
                continue;
            seenIDs.insert(decoded.id);
            collected.append(std::move(decoded));
        }

        next = response.string(QStringLiteral("nextPageToken"));
        if (next) {
            if (seenTokens.contains(*next))
                throw repeatedPageCursor();
            seenTokens.insert(*next);
        }
        // Looks for at least one message that is neither a reply nor deleted, so the newest page
        // does not come up blank while older messages exist.
        const bool holdsTopLevel = std::any_of(collected.cbegin(), collected.cend(), [](const ChatMessage &m) {
            return !m.isThreadReply && !m.isDeleted;
        });
        if (holdsTopLevel || !next)
            break;
        query.insert(QStringLiteral("pageToken"), *next);
        // With a budget of 5 the fifth request runs at fetched = 4, and 4 + 1 ends the loop. next
        // is still set then, so the caller can go on from that point.
        if (fetched + 1 == budget)
            break;
    }

    // Turns the newest-first answer into oldest-first. Equal creation times are ordered by id,
    // which keeps their order the same from one load to the next.
    std::stable_sort(collected.begin(), collected.end(), [](const ChatMessage &a, const ChatMessage &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id < b.id;
    });
    Page<ChatMessage> page;
    page.values = std::move(collected);
    page.nextPageToken = std::move(next);
    co_return page;
}

QCoro::Task<ChatMessage> GoogleChatService::message(QString messageName, CancelToken token) {
    validateResourceName(messageName, kSpacePrefix);
    const QString path = QStringLiteral("/v1/") + messageName;
    const Query noQuery;
    const GoogleObject response =
        co_await request(path, "GET", noQuery, std::nullopt, m_endpoints.chatAPI, false, token);
    co_return message(response);
}

// Checks the account and the space before any waiting, then posts, then confirms that the answer
// describes this post before returning it.
QCoro::Task<ChatMessage> GoogleChatService::send(SendIntent intent, CancelToken token) {
    if (!m_verifiedAccountID)
        throw ChatError::authentication();
    // Copied because the member may change while the coroutine is suspended; the checks after the
    // request must use the account the send began with.
    const QString accountID = *m_verifiedAccountID;
    if (intent.target().accountID != accountID)
        throw ChatError::invalidInput(QStringLiteral("This draft belongs to another Google account."));
    const QString space = intent.target().spaceID;
    validateResourceName(space, kSpacePrefix);

    co_await paceWrite(space, token);

    QJsonObject body{{QStringLiteral("text"), intent.text()}};
    // The Chat API answers a repeated request id with the message it already created.
    Query query{{QStringLiteral("requestId"), intent.id().toString(QUuid::WithoutBraces).toLower()}};
    if (const std::optional<QString> &threadID = intent.target().threadID) {
        validateResourceName(*threadID, space + QStringLiteral("/threads/"));
        body.insert(QStringLiteral("thread"), QJsonObject{{QStringLiteral("name"), *threadID}});
        // With this option the API reports an error if the reply cannot go into the thread,
        // instead of starting a new thread.
        query.insert(QStringLiteral("messageReplyOption"), QStringLiteral("REPLY_MESSAGE_OR_FAIL"));
    }
    if (const std::optional<UploadedAttachment> &uploaded = intent.uploadedAttachment) {
        QJsonObject ref;
        if (!uploaded->resourceName.isEmpty())
            ref.insert(QStringLiteral("resourceName"), uploaded->resourceName);
        if (uploaded->attachmentUploadToken)
            ref.insert(QStringLiteral("attachmentUploadToken"), *uploaded->attachmentUploadToken);
        body.insert(QStringLiteral("attachment"), QJsonArray{QJsonObject{{QStringLiteral("attachmentDataRef"), ref}}});
    } else if (intent.fileURL()) {
        // A draft that still has a local file but no upload is refused, since posting it would
        // send the text without its attachment.
        throw ChatError::invalidInput(
            QStringLiteral("Upload the staged attachment before posting this saved send intent."));
    }

    const QString path = QStringLiteral("/v1/") + space + QStringLiteral("/messages");
    const GoogleObject response = co_await request(path, "POST", query, body, m_endpoints.chatAPI, true, token);
    ChatMessage posted = message(response);
    // Without a name the post cannot be told apart from one that never happened; from another
    // sender it is not the post that was asked for.
    if (posted.id.isEmpty() || (!posted.senderID.isEmpty() && posted.senderID != accountID))
        throw ChatError::ambiguous();
    // The sender was either absent from the answer or equal to accountID, so filling it in
    // contradicts nothing. The name and isOwn are set again because message() may have worked
    // without a sender.
    posted.senderID = accountID;
    const auto identity = m_identities.constFind(accountID);
    posted.senderName = identity != m_identities.constEnd() ? identity->name : QStringLiteral("You");
    posted.isOwn = true;
    co_return posted;
}

QCoro::Task<ChatMessage> GoogleChatService::edit(QString messageName, QString text, CancelToken token) {
    requireResourceShape(messageName, kMessageShape);
    // Derived after the shape check, so the space passed to paceWrite() comes from a well-formed
    // message name.
    const QString space = googleConversationOf(messageName);
    co_await paceWrite(space, token);

    const QString path = QStringLiteral("/v1/") + messageName;
    // The mask limits the change to the text, leaving the message's other fields as they are.
    const Query query{{QStringLiteral("updateMask"), QStringLiteral("text")}};
    const QJsonObject body{{QStringLiteral("text"), text}};
    const GoogleObject response = co_await request(path, "PATCH", query, body, m_endpoints.chatAPI, true, token);
    ChatMessage edited = message(response);
    // An answer without the message does not show that the edit took effect.
    if (edited.id.isEmpty())
        throw ChatError::ambiguous();
    co_return edited;
}

// Nothing is decoded from the answer: finishing without an exception is the sole sign of success.
QCoro::Task<> GoogleChatService::deleteMessage(QString messageName, CancelToken token) {
    requireResourceShape(messageName, kMessageShape);
    const QString space = googleConversationOf(messageName);
    co_await paceWrite(space, token);

    const QString path = QStringLiteral("/v1/") + messageName;
    const Query noQuery;
    co_await request(path, "DELETE", noQuery, std::nullopt, m_endpoints.chatAPI, true, token);
}

} // namespace orvane
