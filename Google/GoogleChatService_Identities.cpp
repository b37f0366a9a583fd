// The identity layer of the Google client: the cache of people, profile lookups through the
// gate, and the names of senders and of unnamed conversations.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GooglePeopleFields.h"
#include "Google/GoogleProfilePhoto.h"
#include "Platform/TaskGroup.h"
#include "Platform/Uuid.h"

namespace orvane {

namespace {

// Keeps the cache of known people and fills it from the People API. profile() joins a running
// lookup for an id or starts lookUpProfile(), which runs fetchProfile() behind the gate and stores
// the answer through storeLookedUpProfile(). resolveIdentities() runs profile() for many ids at
// once and serves resolveSenders() and, by way of members(), resolveParticipants().
// resetIdentities() changes m_identityEpoch, and code that resumes after an await compares it, so
// answers from an earlier generation do not enter the new cache. Lookups hold the service only
// weakly, because they can outlive it.
const QString kUserPrefix = QStringLiteral("users/");
const QString kUnresolvedPrefix = QStringLiteral("Unresolved participant (");
const QString kHuman = QStringLiteral("HUMAN");
const QString kBot = QStringLiteral("BOT");
// A failed lookup (other than a refusal) is not repeated for this long.
constexpr double kProfileRetryDelay = 60;

// Only numeric user ids have a People API profile.
bool isNumericUserName(const QString &id) {
    // At least one digit must follow the prefix: "users/" alone fails here, and "users/12a" fails
    // in the loop at the "a".
    if (!id.startsWith(kUserPrefix) || id.size() < kUserPrefix.size() + 1)
        return false;
    for (qsizetype i = kUserPrefix.size(); i < id.size(); ++i) {
        if (id.at(i) < u'0' || id.at(i) > u'9')
            return false;
    }
    return true;
}

// The shared pointer owns only a cell with the service's address, so locking it does not keep the
// service alive. The result holds until the next suspension; after each co_await it must be asked
// for again.
GoogleChatService *alive(const std::weak_ptr<GoogleChatService *> &service) {
    const std::shared_ptr<GoogleChatService *> locked = service.lock();
    return locked ? *locked : nullptr;
}

// Covers the fallback titles of conversation() and the "Chat app" name from membersPage(). The
// unresolved text is searched anywhere in the title, since joined names can carry it in the
// middle, as in "Ann, Unresolved participant (users/5)".
bool isPlaceholderTitle(const QString &title) {
    return title == u"Direct message" || title == u"Conversation" || title == u"Chat app"
           || title.contains(kUnresolvedPrefix);
}

} // namespace

GoogleChatService::~GoogleChatService() {
    for (const auto &task : std::as_const(m_profileTasks))
        task.cancel();
}

void GoogleChatService::resetIdentities() {
    // The generation changes before the tasks are cancelled, so whatever a cancellation wakes
    // already sees that its own is over.
    m_identityEpoch = newUuidString();
    for (const auto &task : std::as_const(m_profileTasks))
        task.cancel();
    // A cancelled lookup may still be winding down after this, while a new one for the same id
    // takes its place in the map. That is why lookUpProfile() compares the epoch before it removes
    // an entry.
    m_profileTasks.clear();
    m_deniedProfiles.clear();
    m_fetchedProfiles.clear();
    m_profileRetryAfter.clear();
    m_verifiedAccountID.reset();
    m_ownID.clear();
    m_identities.clear();
}

QCoro::Task<std::optional<ChatMember>> GoogleChatService::profile(QString id, QString epoch, CancelToken token) {
    const auto cached = [this, &id]() -> std::optional<ChatMember> {
        const auto it = m_identities.constFind(id);
        return it == m_identities.constEnd() ? std::nullopt : std::optional<ChatMember>(*it);
    };
    if (token.isCancelled())
        co_return std::nullopt;
    // No lookup starts for an old generation, for an id that is not numeric or for a profile
    // fetched before. The cache answers instead, possibly with nothing.
    if (m_identityEpoch != epoch || !isNumericUserName(id) || m_fetchedProfiles.contains(id))
        co_return cached();

    SharedTask<std::optional<ChatMember>> lookup;
    // Callers that ask for the same id at the same time share one request. The refusal and the
    // retry delay matter only when no lookup is running.
    if (const auto running = m_profileTasks.constFind(id); running != m_profileTasks.constEnd()) {
        lookup = *running;
    } else {
        if (m_deniedProfiles.contains(id))
            co_return cached();
        // A failure at clock 100 holds the id back until 160. At exactly 160 the comparison is
        // false and a new lookup starts.
        if (const auto retry = m_profileRetryAfter.constFind(id);
            retry != m_profileRetryAfter.constEnd() && m_clock.monotonicNow() < *retry)
            co_return cached();
        // The lambda takes copies and a weak pointer, not this, because the lookup may go on after
        // its first caller and the service are gone. If it finishes without suspending, its own
        // removal has already run, and inserting it afterwards would leave a finished entry in the
        // map.
        lookup = SharedTask<std::optional<ChatMember>>::start(
            [service = std::weak_ptr(m_self), id, epoch](CancelToken lookupToken) {
                return lookUpProfile(service, id, epoch, std::move(lookupToken));
            });
        // The lookup takes its entry out again when it ends, unless it already has.
        if (!lookup.isFinished())
            m_profileTasks.insert(id, lookup);
    }

    // A cancelled caller leaves at once; the lookup goes on for the others.
    std::optional<ChatMember> member;
    try {
        member = co_await lookup.wait(token);
    } catch (const CancellationError &) {
        member.reset();
    }
    co_return member;
}

// Wraps fetchProfile() so that the map entry is removed in one place, whichever of its many
// returns ends the lookup.
QCoro::Task<std::optional<ChatMember>> GoogleChatService::lookUpProfile(std::weak_ptr<GoogleChatService *> weakService,
                                                                        QString id, QString epoch, CancelToken token) {
    std::optional<ChatMember> member = co_await fetchProfile(weakService, id, epoch, token);
    // Of this generation, the entry can only be this lookup's own.
    if (GoogleChatService *service = alive(weakService); service != nullptr && service->m_identityEpoch == epoch)
        service->m_profileTasks.remove(id);
    co_return member;
}

QCoro::Task<std::optional<ChatMember>> GoogleChatService::fetchProfile(std::weak_ptr<GoogleChatService *> weakService,
                                                                       QString id, QString epoch, CancelToken token) {
    GoogleChatService *service = alive(weakService);
    if (service == nullptr)
        co_return std::nullopt;
    // The wait for a slot can be long, so the service, the generation and the token are all
    // checked after it. From here on, each return with a live service must have released the slot,
    // or later lookups would find one fewer.
    co_await service->m_profileGate.acquire();
    // A gone service took its gate along: there is no slot to give back.
    service = alive(weakService);
    if (service == nullptr)
        co_return std::nullopt;
    if (service->m_identityEpoch != epoch || token.isCancelled()) {
        service->m_profileGate.release();
        co_return std::nullopt;
    }

    // Swaps the Chat prefix for the People one: "users/123" is requested as "/v1/people/123".
    const QString path = QStringLiteral("/v1/people/") + id.mid(kUserPrefix.size());
    const Query query{{QStringLiteral("personFields"), QStringLiteral("names,emailAddresses,photos")}};
    GoogleObject person;
    std::exception_ptr failure;
    try {
        person = co_await service->request(path, "GET", query, std::nullopt, service->m_endpoints.peopleAPI, false, token);
    } catch (...) {
        // The exception is kept and sorted out later, so that success and failure pass through the
        // same release of the slot.
        failure = std::current_exception();
    }
    service = alive(weakService);
    if (service == nullptr)
        co_return std::nullopt;
    service->m_profileGate.release();

    if (!failure) {
        // An answer for an earlier generation is dropped here; storing it would put a person from
        // the previous account's session into the new cache.
        if (service->m_identityEpoch != epoch || token.isCancelled())
            co_return std::nullopt;
        service->storeLookedUpProfile(id, person);
        co_return service->m_identities.value(id);
    }

    bool refused = false;
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        // A cancellation says nothing about the profile, so the id is neither denied nor delayed
        // and can be looked up again at once.
        co_return std::nullopt;
    } catch (const ChatError &error) {
        // These two cases will not change by asking again, so the id stays denied until
        // resetIdentities(). Other failures only start the retry delay.
        refused = error.errorCase() == ChatError::Case::permission || error.errorCase() == ChatError::Case::missing;
    } catch (...) {
    }
    if (service->m_identityEpoch != epoch)
        co_return std::nullopt;
    if (refused)
        service->m_deniedProfiles.insert(id);
    else
        service->m_profileRetryAfter.insert(id, service->m_clock.monotonicNow() + kProfileRetryDelay);
    // A failed lookup can still answer with a person cached from elsewhere, such as a name that
    // came with a membership.
    const auto cached = service->m_identities.constFind(id);
    co_return cached == service->m_identities.constEnd() ? std::nullopt : std::optional<ChatMember>(*cached);
}

void GoogleChatService::storeLookedUpProfile(const QString &id, const GoogleObject &person) {
    const std::optional<QString> displayName =
        primaryText(person, QStringLiteral("names"), QStringLiteral("displayName"));
    const std::optional<QString> email = primaryText(person, QStringLiteral("emailAddresses"), QStringLiteral("value"));
    const auto cachedIt = m_identities.constFind(id);
    const std::optional<ChatMember> cached =
        cachedIt == m_identities.constEnd() ? std::nullopt : std::optional<ChatMember>(*cachedIt);

    ChatMember member;
    member.id = id;
    // A cached name wins over the email: if the profile has only an address, a person known as
    // "Ann" stays "Ann". With no name, cache entry or address the result is "Unresolved
    // participant (users/5)".
    member.name = displayName ? *displayName
                  : cached    ? cached->name
                  : email     ? *email
                              : kUnresolvedPrefix + id + u')';
    member.email = email ? email : cached ? cached->email : std::nullopt;
    member.photoURL = normalizedPhotoURL(person, m_endpoints);
    if (!member.photoURL && cached)
        member.photoURL = cached->photoURL;
    member.type = kHuman;
    m_identities.insert(id, member);
    // Set even when the profile had no name, so an unresolved person is not requested again in
    // this generation.
    m_fetchedProfiles.insert(id);
}

// Returns only the people that were found, keyed by id. After a cancellation or a reset the result
// may be partial, so callers check the epoch and the token themselves.
QCoro::Task<QHash<QString, ChatMember>> GoogleChatService::resolveIdentities(QStringList ids, QString epoch,
                                                                             CancelToken token) {
    QHash<QString, ChatMember> result;
    QSet<QString> seen;
    // The group needs no limit of its own, since the gate in fetchProfile() bounds the requests.
    TaskGroup<std::optional<ChatMember>> group(TaskGroup<std::optional<ChatMember>>::kUnlimited, token);
    for (const QString &id : std::as_const(ids)) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (token.isCancelled() || m_identityEpoch != epoch)
            break;
        group.spawn([this, id, epoch](CancelToken childToken) { return profile(id, epoch, std::move(childToken)); });
    }

    bool stopped = false;
    // Every child is waited for, also after a stop, so that none outlives this call.
    while (const auto next = co_await group.next()) {
        // After a stop the remaining results are still taken from the group but no longer stored.
        if (!stopped && (token.isCancelled() || m_identityEpoch != epoch)) {
            group.cancelAll();
            stopped = true;
        }
        if (!stopped && *next)
            result.insert((*next)->id, **next);
    }
    co_return result;
}

QCoro::Task<QList<ChatMessage>> GoogleChatService::resolveSenders(QList<ChatMessage> messages, CancelToken token) {
    const QString epoch = m_identityEpoch;
    QStringList senders;
    QSet<QString> seen;
    for (const ChatMessage &message : std::as_const(messages)) {
        // Deleted messages show no sender to resolve, and apps have no People profile. The cache
        // check below also catches apps whose message does not carry the type.
        if (message.isDeleted || message.senderType == kBot || seen.contains(message.senderID))
            continue;
        if (const auto cached = m_identities.constFind(message.senderID);
            cached != m_identities.constEnd() && cached->type == kBot)
            continue;
        seen.insert(message.senderID);
        senders.append(message.senderID);
    }
    // The lookups fill the identity cache, which is applied below.
    co_await resolveIdentities(senders, epoch, token);
    // After a reset the cache belongs to another generation, so the messages go back with the
    // names they came with.
    if (m_identityEpoch != epoch || token.isCancelled())
        co_return messages;

    for (ChatMessage &message : messages) {
        if (message.isDeleted)
            continue;
        const auto identity = m_identities.constFind(message.senderID);
        if (identity == m_identities.constEnd())
            continue;
        // An unresolved name never replaces a real one: a message from "Ann" keeps that name,
        // while a message that is itself unresolved takes whatever the cache has.
        if (!identity->name.startsWith(kUnresolvedPrefix) || message.senderName.startsWith(kUnresolvedPrefix))
            message.senderName = identity->name;
        if (identity->photoURL)
            message.senderPhotoURL = identity->photoURL;
        if (identity->type)
            message.senderType = identity->type;
    }
    co_return messages;
}

QCoro::Task<Conversation> GoogleChatService::resolveParticipants(Conversation conversation, CancelToken token) {
    validateResourceName(conversation.id, QStringLiteral("spaces/"));
    // Only untitled direct messages and groups need the member list; the others return without a
    // request.
    if (conversation.kind == Conversation::Kind::space || !isPlaceholderTitle(conversation.title))
        co_return conversation;

    const QString epoch = m_identityEpoch;
    const QList<ChatMember> all = co_await members(conversation.id, token);
    // Members of the old generation would be compared with the new m_ownID, so the user could end
    // up in the title.
    if (m_identityEpoch != epoch)
        throw CancellationError();

    QList<ChatMember> others;
    for (const ChatMember &member : all) {
        if (member.id != m_ownID)
            others.append(member);
    }
    // If the user is the only member, the placeholder title stays.
    if (!others.isEmpty()) {
        QStringList names;
        for (const ChatMember &member : std::as_const(others))
            names.append(member.name);
        conversation.title = names.join(QStringLiteral(", "));
    }
    const bool direct = conversation.kind == Conversation::Kind::direct;
    conversation.memberCount = all.size();
    // Once true, the flag stays true. Otherwise it takes a direct conversation with an app in it;
    // an app in a group does not count.
    conversation.isAppConversation =
        conversation.isAppConversation == true
        || (direct && std::any_of(others.cbegin(), others.cend(), [](const ChatMember &m) { return m.type == kBot; }));
    // One avatar for a direct conversation and up to four for a group; mid() simply returns fewer
    // when there are not that many.
    conversation.avatarMembers = others.mid(0, direct ? 1 : 4);
    co_return conversation;
}

} // namespace orvane
