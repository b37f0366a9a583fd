#pragma once

#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"

#include "Chat/ChatAccount.h"
#include "Chat/ChatError.h"
#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/ChatPerson.h"
#include "Chat/Conversation.h"
#include "Google/GoogleEndpoints.h"
#include "Google/GoogleNotificationSettings.h"
#include "Google/GoogleObject.h"
#include "Google/GoogleProfileGate.h"
#include "Chat/MeetingLink.h"
#include "Chat/MessageAttachment.h"
#include "Chat/MessageReaction.h"
#include "Chat/Page.h"
#include "Chat/ReactionParticipant.h"
#include "Chat/SearchFilter.h"
#include "Chat/SendIntent.h"
#include "Chat/UploadedAttachment.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/SharedTask.h"
#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The chat service of a Google account, over the Chat, People and Meet REST APIs. Every request
// goes through one core (GoogleChatService_Requests.cpp): bearer token asked before each attempt,
// 60-second timeout, retries of reads, one token refresh after a 401 to a read, writes sent
// exactly once and paced per conversation. Each group of operations is declared in a section of
// its own below and defined in its own file (GoogleChatService_<Group>.cpp). Main thread only;
// state may change at every await.
class GoogleChatService final : public ChatService, public GoogleCapabilities {
public:
    using AccessTokenProvider = std::function<QCoro::Task<QString>()>;
    using RefreshCallback = std::function<QCoro::Task<>()>;
    using StatusObserver = std::function<void(int status)>;
    using RetrySleep = std::function<QCoro::Task<>(double seconds, CancelToken token)>;
    // Query items by name; a request sends them sorted by name.
    using Query = QMap<QString, QString>;
    // Fetches the page of `pageToken` (none: the first) and returns it, or nothing to stop.
    using PageFunction = std::function<QCoro::Task<std::optional<GoogleObject>>(std::optional<QString> pageToken)>;

    // Pacing interval of writes to one conversation, and the longest sleep between two attempts.
    static constexpr double kWritePacingInterval = 1.0;
    static constexpr double kLongestRetrySleep = 10.0;
    static constexpr double kRequestTimeout = 60.0;

    // ---- Creation ------------------------------------------------------------------------------

    // `session` must outlive the service. `refreshAccessToken` may be empty: a 401 then fails at
    // once. Sleeps and pacing use `clock`.
    GoogleChatService(AccessTokenProvider accessToken, HttpClient &session, RefreshCallback refreshAccessToken,
                      GoogleEndpoints endpoints = {}, Clock &clock = Clock::system());
    // Cancels the profile lookups in flight; they notice that the service is gone.
    ~GoogleChatService() override;
    GoogleChatService(const GoogleChatService &) = delete;
    GoogleChatService &operator=(const GoogleChatService &) = delete;

    [[nodiscard]] GoogleCapabilities *googleExtensions() override { return this; }

    [[nodiscard]] const GoogleEndpoints &endpoints() const { return m_endpoints; }

    // Told every HTTP status the client sees (see request()).
    [[nodiscard]] const StatusObserver &responseStatusObserver() const { return m_responseStatusObserver; }
    void setResponseStatusObserver(StatusObserver observer) { m_responseStatusObserver = std::move(observer); }

    // The sleep between attempts of a read; defaultRetrySleep unless replaced.
    [[nodiscard]] const RetrySleep &retrySleep() const { return m_retrySleep; }
    void setRetrySleep(RetrySleep sleep) { m_retrySleep = std::move(sleep); }
    // Sleeps on the service's monotonic clock; throws CancellationError when cancelled.
    QCoro::Task<> defaultRetrySleep(double seconds, CancelToken token);

    // ---- Account and identity state ------------------------------------------------------------

    // The user's "users/" resource name; empty until account() succeeds.
    [[nodiscard]] const QString &ownID() const { return m_ownID; }
    // The same, once account() verified the profile.
    [[nodiscard]] const std::optional<QString> &verifiedAccountID() const { return m_verifiedAccountID; }
    [[nodiscard]] const QHash<QString, ChatMember> &identities() const { return m_identities; }
    [[nodiscard]] const QString &identityEpoch() const { return m_identityEpoch; }
    [[nodiscard]] const QSet<QString> &deniedProfiles() const { return m_deniedProfiles; }
    [[nodiscard]] const QSet<QString> &fetchedProfiles() const { return m_fetchedProfiles; }
    [[nodiscard]] bool partialMessageFieldsRejected() const { return m_partialMessageFieldsRejected; }

    // ---- Request core --------------------------------------------------------------------------

    // An https URL of `host` and `path` with the query items sorted by name, every character but
    // the unreserved ones percent-encoded ("+" as "%2B"). Throws ChatError::invalidInput("Invalid
    // Google resource.") when no URL results, for example for a path without a leading "/".
    [[nodiscard]] static QUrl makeURL(const QString &path, const Query &query, const QString &host);

    // Returns when a write keyed `key` (a conversation's resource name) may leave: at least
    // kWritePacingInterval after the previous write with that key, measured on the monotonic
    // clock. The time is reserved before waiting, so concurrent writes queue in call order.
    QCoro::Task<> paceWrite(QString key, CancelToken token);

    // One request. Reads (isWrite false) retry 429, 500, 502, 503 and 504 twice with back-off
    // and refresh the token once after a 401; writes are sent exactly once, and every answer or
    // failure that leaves their outcome open is ChatError::ambiguous. A JSON `body` is sent with
    // "Content-Type: application/json". Returns the answer's object, empty for an empty body.
    // Throws ChatError, GoogleFieldMaskRejected (a refused "fields" query), CancellationError,
    // or the token provider's error unchanged.
    QCoro::Task<GoogleObject> request(QString path, QByteArray method, Query query, std::optional<QJsonObject> body,
                                      QString host, bool isWrite, CancelToken token);

    // Tells the observer the status, then throws the ChatError of an unacceptable one.
    void validate(const HttpResponse &response, bool isWrite) const;
    // The error to throw for a failure of the HTTP client: ChatError::ambiguous for a write that
    // may have left (ChatError::network when it certainly did not), CancellationError when the
    // read was cancelled, else ChatError::network.
    [[nodiscard]] static std::exception_ptr chatError(std::exception_ptr transportError, bool isWrite,
                                                      const CancelToken &token);
    // The answer's top-level object; nothing for malformed JSON or another top-level value.
    [[nodiscard]] static std::optional<GoogleObject> parseJSONObject(const QByteArray &body);
    // The error of a next-page token that comes back within one listing, so that callers can
    // tell it from the other failures: ChatError::unsupported("Google repeated a pagination
    // cursor.").
    [[nodiscard]] static ChatError repeatedPageCursor();
    // Calls `page` with each new "nextPageToken" until a page has none or `page` returns nothing.
    // A token that comes back fails with repeatedPageCursor().
    static QCoro::Task<> forEachPage(PageFunction page);

    // ---- Resource names ------------------------------------------------------------------------

    // Checks a resource name before it goes into a request path: it must begin with `prefix` and,
    // as written and at every depth of percent-decoding, hold none of "?", "#", "..", a backslash,
    // a control character, a line or paragraph separator, an encoded slash or a "." segment. A
    // name checked against a prefix is ids between slashes, so it may hold no empty segment
    // either, and a name encoded more than four times over is refused. Throws
    // ChatError::invalidInput("Invalid Google resource name.").
    static void validateResourceName(const QString &name, const QString &prefix);
    // validateResourceName() with the first collection and "/" as prefix, and then exactly the
    // shape of those collections (see hasGoogleResourceShape), so that a write never reaches a
    // parent or another kind of resource. Throws the same error.
    static void requireResourceShape(const QString &name, const QStringList &collections);

    // ---- Account and conversation list (GoogleChatService_Conversations.cpp) ------------------

    // The earliest time (0001-01-01T00:00:00Z): the last activity of a space that names none.
    static constexpr Timestamp kDistantPast{-63114076800.0};

    // The user's own People profile as the account. Starts a new identity generation before
    // asking: lookups in flight are cancelled and every identity cache is emptied, so nothing
    // learnt for an earlier account can land afterwards. Throws ChatError::authentication for a
    // profile without a "people/" resource name.
    QCoro::Task<ChatAccount> account(CancelToken token) override;
    // One page of the user's spaces, in the server's order. A next-page token that already led
    // to a page of the same listing fails with repeatedPageCursor(), so that a caller walking the
    // pages cannot loop for ever.
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString> pageToken, CancelToken token) override;
    // A space as a conversation; what the space does not say falls back to plain defaults.
    [[nodiscard]] static Conversation conversation(const GoogleObject &space);

    // ---- Identities (GoogleChatService_Identities.cpp) -----------------------------------------

    // The person named `id` ("users/" and digits), looked up on the People API unless already
    // known, refused, failed less than a minute ago or in flight, in which case the running
    // lookup is shared. At most four lookups run at once. Otherwise, and whenever the lookup
    // fails or `epoch` is no longer the identity generation, the cached person (maybe none).
    // Never throws; nothing when `token` is cancelled.
    QCoro::Task<std::optional<ChatMember>> profile(QString id, QString epoch, CancelToken token);
    // profile() of every distinct name at once; the people found, by resource name. Stops
    // early, with what it has, once cancelled or once the generation changed.
    QCoro::Task<QHash<QString, ChatMember>> resolveIdentities(QStringList ids, QString epoch, CancelToken token);
    // The messages with sender names, photos and types from the identity cache after looking up
    // the senders that are not apps. A placeholder name never replaces a real one. Unchanged
    // when cancelled or when the account changed meanwhile; never throws.
    QCoro::Task<QList<ChatMessage>> resolveSenders(QList<ChatMessage> messages, CancelToken token) override;
    // A direct message or group whose title is still a placeholder, titled with the names of
    // its other members, counted and given avatar members; anything else unchanged without a
    // request. Throws the members listing's error, or CancellationError when the account
    // changed meanwhile.
    QCoro::Task<Conversation> resolveParticipants(Conversation conversation, CancelToken token) override;

    // ---- Members, activity and read state (GoogleChatService_Members.cpp) -----------------------

    // Every member of the space in membership order. Members named only by resource name are
    // looked up together at the end; one whose lookup fails keeps its placeholder name. Throws
    // CancellationError when the account changed meanwhile.
    QCoro::Task<QList<ChatMember>> members(QString spaceID, CancelToken token) override;
    // The conversation with lastActivity, newestRootAt and unread worked out from its newest
    // messages (at most three pages of 25) and the user's read time.
    QCoro::Task<Conversation> refreshActivity(Conversation conversation, CancelToken token) override;
    // The time up to which the user has read the space; nothing when the server names none.
    QCoro::Task<std::optional<Timestamp>> lastReadTime(QString spaceID, CancelToken token) override;
    // Moves the user's read time of the space to `readThrough`, rounded up to the millisecond.
    // A write: sent once, paced with the other writes to the space.
    QCoro::Task<> markRead(QString spaceID, Timestamp readThrough, CancelToken token) override;

    // ---- Notification settings (GoogleChatService_Notifications.cpp) ----------------------------

    // The user's notification and mute setting of the space, as the server words them.
    QCoro::Task<GoogleNotificationSettings> notificationSettings(QString spaceID, CancelToken token) override;

    // ---- Messages (GoogleChatService_Messages.cpp) ---------------------------------------------

    // A conversation's messages, or one thread's, in ascending time; the next page is older. The
    // newest page of a conversation takes up to five server pages, until it holds a top-level
    // message that is not deleted. A thread must be exactly a thread name of the conversation.
    QCoro::Task<Page<ChatMessage>> messages(QString spaceID, std::optional<QString> threadID,
                                            std::optional<QString> pageToken, CancelToken token) override;
    QCoro::Task<ChatMessage> message(QString messageName, CancelToken token) override;
    // Posts once, keyed by the intent's id so that posting the intent again finds the first post;
    // any answer that leaves the outcome open is ChatError::ambiguous. The message is the user's.
    QCoro::Task<ChatMessage> send(SendIntent intent, CancelToken token) override;
    // Sent once; an answer that does not name the message is ChatError::ambiguous.
    QCoro::Task<ChatMessage> edit(QString messageName, QString text, CancelToken token) override;
    // Takes only a name of exactly the message shape, so nothing else can be deleted.
    QCoro::Task<> deleteMessage(QString messageName, CancelToken token) override;

    // ---- Message decoding (GoogleChatService_MessageDecoding.cpp) ------------------------------

    // A Chat API message as the shared record, its text exactly as sent. Never fails; notes what
    // the message tells about its sender in identities().
    [[nodiscard]] ChatMessage message(const GoogleObject &object);
    // An attachment of a message; its Drive link only when the Drive file id is a plain id (ASCII
    // letters, digits, "_" and "-", at most 256 of them).
    [[nodiscard]] MessageAttachment attachment(const GoogleObject &object) const;
    // `existing` followed by one attachment per Drive file the message links to and does not
    // already attach.
    [[nodiscard]] QList<MessageAttachment> richLinkAttachments(const GoogleObject &message,
                                                               QList<MessageAttachment> existing) const;
    // The link when it is https, on the default port, without user information, to a Drive,
    // Docs, Sheets or Slides host.
    [[nodiscard]] std::optional<QUrl> driveLinkURL(const QString &text) const;

    // ---- Reactions (GoogleChatService_Reactions.cpp) -------------------------------------------

    // The new reaction: the emoji as given, count 1, and its resource name as ownReactionName.
    QCoro::Task<MessageReaction> react(QString messageName, QString emoji, CancelToken token) override;
    // Takes only a name of exactly the reaction shape, so nothing else can be deleted.
    QCoro::Task<> removeReaction(QString reactionName, CancelToken token) override;
    // Who reacted to the message with `emoji`, one entry per person, in the server's order.
    QCoro::Task<Page<ReactionParticipant>> reactionParticipants(QString messageName, QString emoji,
                                                                std::optional<QString> pageToken, CancelToken token) override;
    // Every reaction of the message counted per emoji over all pages, with the user's own reaction
    // name where there is one; sorted by emoji.
    QCoro::Task<QList<MessageReaction>> ownReactions(QString messageName, CancelToken token) override;

    // ---- Search (GoogleChatService_Search.cpp) -------------------------------------------------

    // One page of the server's message search, newest first.
    QCoro::Task<Page<ChatMessage>> search(SearchFilter filter, std::optional<QString> pageToken, CancelToken token) override;
    // The search method's filter expression for `filter`, every value quoted. Throws
    // ChatError::invalidInput when it has no criterion or exceeds 1,000 characters, or when a
    // date is NaN or outside the years 0000 to 9999 ("Choose valid search dates.").
    [[nodiscard]] static QString searchFilter(const SearchFilter &filter);

    // ---- Attachments (GoogleChatService_Attachments.cpp) ---------------------------------------

    // Uploads a local regular file of at most 200,000,000 bytes as one multipart request whose
    // body is read from disk while it is sent, with the length declared up front. Paced as a write
    // to `spaceID`; repeated once after a 401 with a fresh token. Throws ChatError, or
    // std::system_error when the file's attributes cannot be read.
    QCoro::Task<UploadedAttachment> upload(QUrl fileURL, QString spaceID, CancelToken token) override;
    // Saves the attachment's media into a new file at `destination`, streamed to disk.
    QCoro::Task<> download(MessageAttachment attachment, QUrl destination, CancelToken token) override;
    // Writes the attachment's media into a new file at `destination` when it has at most
    // `maxBytes`; otherwise no file remains.
    QCoro::Task<> downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                  CancelToken token) override;

    // ---- Meetings, directory search and new conversations (GoogleChatService_Meetings.cpp) -----

    // A new Meet meeting, whose link must be an https link on the Meet web host.
    QCoro::Task<MeetingLink> createMeeting(CancelToken token) override;
    // Up to 20 people of the user's directory whose name or address begins with `query`, the
    // user excluded; they enter the identity cache.
    QCoro::Task<QList<ChatPerson>> people(QString query, CancelToken token) override;
    // A direct message with one person, or a group conversation with several.
    QCoro::Task<Conversation> createConversation(QList<ChatPerson> people, CancelToken token) override;
    // The direct message with the person who has the typed address.
    QCoro::Task<Conversation> createDirectMessage(QString email, CancelToken token) override;

private:
    void notifyStatus(int status) const;
    // Sets the request's headers to `headers` and an Authorization header with a token from the
    // provider, then stops if `token` was cancelled meanwhile. Every attempt asks afresh.
    QCoro::Task<> authorise(HttpRequest &request, const QList<QPair<QByteArray, QByteArray>> &headers,
                            const CancelToken &token);
    [[nodiscard]] double jitterFactor() const;

    // What one scan of a space's newest messages has found so far.
    struct ActivityScan {
        int pages = 0;
        std::optional<Timestamp> newestMessage;
        std::optional<Timestamp> newestRoot;
        // True once the scan knows the newest root message, or that there is none.
        bool complete = false;
        QSet<QString> seenPageTokens;
    };

    void resetIdentities();
    // Notes that `pageToken` led to `next` in a listing of conversations; throws when `next`
    // already came earlier on the way to `pageToken`.
    void followConversationPage(const std::optional<QString> &pageToken, const std::optional<QString> &next);
    // The lookup behind profile(), shared by its callers and removed from m_profileTasks when it
    // ends. It holds the service weakly: a lookup may outlive its callers and the service.
    static QCoro::Task<std::optional<ChatMember>> lookUpProfile(std::weak_ptr<GoogleChatService *> service, QString id,
                                                                QString epoch, CancelToken token);
    // Its request through the gate, and what the answer or failure leaves in the caches.
    static QCoro::Task<std::optional<ChatMember>> fetchProfile(std::weak_ptr<GoogleChatService *> service, QString id,
                                                               QString epoch, CancelToken token);
    void storeLookedUpProfile(const QString &id, const GoogleObject &person);

    // Decodes one members page into `collected`, noting in `pending` who still needs a lookup.
    QCoro::Task<std::optional<GoogleObject>> membersPage(QString spaceID, std::optional<QString> pageToken,
                                                         QString epoch, QList<ChatMember> &collected,
                                                         QStringList &pending, CancelToken token);
    QCoro::Task<ActivityScan> newestActivity(QString spaceID, CancelToken token);
    // Reads one page of the scan into `scan`; the page when the scan should go on.
    QCoro::Task<std::optional<GoogleObject>> latestMessageTimes(QString spaceID, std::optional<QString> pageToken,
                                                                ActivityScan &scan, CancelToken token);

    // Connection.
    const AccessTokenProvider m_accessToken;
    HttpClient &m_session;
    StatusObserver m_responseStatusObserver;
    const GoogleEndpoints m_endpoints;
    Clock &m_clock;

    // Account and identities.
    QString m_ownID;
    std::optional<QString> m_verifiedAccountID;
    QHash<QString, ChatMember> m_identities;
    QString m_identityEpoch;
    QHash<QString, SharedTask<std::optional<ChatMember>>> m_profileTasks;
    QSet<QString> m_deniedProfiles;
    QSet<QString> m_fetchedProfiles;
    // Monotonic time before which a failed lookup is not repeated.
    QHash<QString, double> m_profileRetryAfter;
    GoogleProfileGate m_profileGate{4};
    // Lookups reach the service only through this, and find it empty once the service is gone.
    const std::shared_ptr<GoogleChatService *> m_self = std::make_shared<GoogleChatService *>(this);

    // Conversation list: for each next-page token handed out, the token of the page that named
    // it (none for the first page). Entries go when their listing reaches its end.
    QHash<QString, std::optional<QString>> m_conversationPageParents;

    // Request core.
    // Per pacing key, the monotonic time reserved for its latest write.
    QHash<QString, double> m_writeTimes;
    const RefreshCallback m_refreshAccessToken;
    bool m_partialMessageFieldsRejected = false;
    RetrySleep m_retrySleep;
};

// Seconds to wait from a "Retry-After" value: a decimal number of seconds (negative gives 0,
// infinite or NaN nothing) or an HTTP date, measured from `now`; nothing when absent or unreadable.
[[nodiscard]] std::optional<double> parseRetryAfter(const std::optional<QByteArray> &header, Timestamp now);

// Whether an error body speaks of the request's field mask.
[[nodiscard]] bool isFieldMaskRejection(const QByteArray &body);

} // namespace orvane
