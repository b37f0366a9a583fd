// Sender identities: one pass at a time names the selected conversation's members and senders
// from its member list (cached 600 s) and, with Google, the resolved senders, then updates the
// lists, the conversation's avatar people and title, and the cache.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/ConversationAvatarMembers.h"
#include "App/AppModel/Conversations/ConversationPositions.h"
#include "Chat/ChatService.h"
#include "Chat/RecordFields.h"
#include "Google/GoogleCapabilities.h"
#include "Platform/Clock.h"
#include "Platform/Text.h"
#include "Store/EncryptedRepository.h"

#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// The age is compared with a strict less-than: a member list fetched 599 s ago is used again, one
// fetched exactly 600 s ago is requested anew.
constexpr double kMembersFreshSeconds = 600;
constexpr qsizetype kMessageIDsStored = 200;
const QString kPlaceholder = QStringLiteral("Unresolved participant");

// A prefix match, so a name that goes on after the placeholder, such as "Unresolved participant
// (2)", counts as one too.
bool isPlaceholder(const QString &name) {
    return name.startsWith(kPlaceholder);
}

// A message named after its sender's identity, unless the identity is a placeholder.
ChatMessage withIdentity(ChatMessage message, const QHash<QString, ChatMember> &identities) {
    const auto identity = identities.constFind(message.senderID);
    if (identity == identities.constEnd() || isPlaceholder(identity->name))
        return message;
    // The photo and type are taken over even where the identity has none, so applyIdentities()
    // fills those gaps from the member list before messages are named here.
    message.senderName = identity->name;
    message.senderPhotoURL = identity->photoURL;
    message.senderType = identity->type;
    return message;
}

// Whether naming the message after its sender's identity leaves it equal, as the records compare.
bool namedAlready(const ChatMessage &message, const QHash<QString, ChatMember> &identities) {
    // Mirrors withIdentity(): the same skip test and the same three fields. A field set there but
    // not compared here would be lost, since withIdentities() would report the list as unchanged.
    const auto identity = identities.constFind(message.senderID);
    if (identity == identities.constEnd() || isPlaceholder(identity->name))
        return true;
    return text::canonicallyEqual(message.senderName, identity->name) &&
           fields::sameUrl(message.senderPhotoURL, identity->photoURL) &&
           fields::sameText(message.senderType, identity->type);
}

// The list named after its senders' identities; nullopt when that leaves it equal, so that a
// long conversation already named is neither copied nor compared again.
std::optional<QList<ChatMessage>> withIdentities(const QList<ChatMessage> &messages,
                                                 const QHash<QString, ChatMember> &identities) {
    // One differing message among 500 rebuilds the whole list; an empty list counts as already
    // named.
    if (std::all_of(messages.cbegin(), messages.cend(),
                    [&](const ChatMessage &message) { return namedAlready(message, identities); }))
        return std::nullopt;
    QList<ChatMessage> named;
    named.reserve(messages.size());
    for (const ChatMessage &message : messages)
        named.append(withIdentity(message, identities));
    return named;
}

// Names a group or direct conversation that still carries a stand-in title.
void nameFromIdentities(Conversation &conversation, const QList<ChatMember> &members,
                        const std::optional<QString> &ownID) {
    if (conversation.kind == Conversation::Kind::group) {
        const QString lowered = conversation.title.toLower();
        if (lowered != QStringLiteral("conversation") && lowered != QStringLiteral("group conversation") &&
            !conversation.title.contains(kPlaceholder + QStringLiteral(" (")))
            return;
        QStringList names;
        for (const ChatMember &member : members) {
            // Names keep the member list's order, so "Ana" and "Ben" give "Ana, Ben". While the
            // own id is unknown nobody is left out.
            if ((!ownID || member.id != *ownID) && !isPlaceholder(member.name))
                names.append(member.name);
        }
        if (!names.isEmpty())
            conversation.title = names.join(QStringLiteral(", "));
    } else if (conversation.kind == Conversation::Kind::direct) {
        // Reads the avatar people already set on the conversation, so the caller must fill them in
        // before calling.
        if (!conversation.avatarMembers || conversation.avatarMembers->isEmpty())
            return;
        const ChatMember first = conversation.avatarMembers->first();
        if (isPlaceholder(first.name))
            return;
        const bool bot = first.type == QStringLiteral("BOT");
        const QString lowered = conversation.title.toLower();
        if (lowered == QStringLiteral("direct message") || lowered == QStringLiteral("conversation") ||
            lowered == QStringLiteral("chat app") || conversation.title.contains(kPlaceholder, Qt::CaseInsensitive) ||
            bot)
            conversation.title = first.name;
        conversation.isAppConversation = bot;
    }
}

} // namespace

void AppModel::restartIdentityResolution() {
    // Cancelled before the check below, so that clearing the selection or losing the service also
    // stops a running pass.
    if (identityTask)
        identityTask->cancel();
    if (!service || !repository || !m_selectedID)
        return;
    // The session and selection versions are captured now, so that the pass can tell after each
    // wait whether its results still belong to what is shown. The QPointer does not keep the model
    // alive.
    identityTask = TaskHandle::start([model = QPointer<AppModel>(this), id = *m_selectedID, cache = repository,
                                      backEnd = service, session = sessionVersion,
                                      selection = selectionVersion](CancelToken token) {
        return resolveIdentities(model, id, cache, backEnd, session, selection, token);
    });
}

// Merges members and senders into one identity per id, applies it to everything on display and
// returns the map for resolveIdentities() to store. It has no suspension point, but it writes to
// the current lists, so the caller must first check that conversationID is still the selected one.
QHash<QString, ChatMember> AppModel::applyIdentities(const QString &conversationID, const QList<ChatMember> &members,
                                                    const QList<ChatMessage> &senders) {
    QHash<QString, ChatMember> identities;
    for (const ChatMember &member : std::as_const(members)) {
        if (!identities.contains(member.id))
            identities.insert(member.id, member);
    }
    for (const ChatMessage &message : std::as_const(senders)) {
        if (isPlaceholder(message.senderName))
            continue;
        // A resolved sender's name replaces the member's, but a missing photo or type falls back
        // on what is known: a member with a photo whose message carries only the name "Ana"
        // becomes "Ana" with that photo. With several messages from one sender, the last name that
        // is not a placeholder wins.
        const ChatMember known = identities.value(message.senderID);
        identities.insert(message.senderID,
                          ChatMember{message.senderID, message.senderName, std::nullopt,
                                     message.senderPhotoURL ? message.senderPhotoURL : known.photoURL,
                                     message.senderType ? message.senderType : known.type});
    }
    // Comes first because the avatar people and the title below are worked out from m_members.
    setMembers(replacingMembers(members, identities));
    if (std::optional<QList<ChatMessage>> named = withIdentities(m_messages, identities))
        setMessages(*std::move(named));
    if (std::optional<QList<ChatMessage>> named = withIdentities(m_threadMessages, identities))
        setThreadMessages(*std::move(named));
    if (m_thread)
        setThread(withIdentity(*m_thread, identities));

    const std::optional<QString> ownID = m_account ? std::optional<QString>(m_account->id) : std::nullopt;
    // Joined after the setters above, so that the avatar people are chosen from messages that
    // already carry the new names.
    const QList<ChatMessage> shown = m_messages + m_threadMessages;
    if (const std::optional<qsizetype> position = conversationPositions->firstPosition(conversationID)) {
        // Works on a copy, so the listed conversation stays untouched until the comparison. The
        // avatar people are set before the title, because a direct conversation is named after the
        // first of them.
        Conversation named = m_conversations.at(*position);
        named.avatarMembers = conversationAvatarMembers(shown, m_members, ownID, named.kind);
        nameFromIdentities(named, m_members, ownID);
        // Each edit runs every observer of the list: an identity already shown, to the code unit,
        // is left alone.
        if (named.toJson() != m_conversations.at(*position).toJson()) {
            editConversation(*position, [&](Conversation &listed) { listed = std::move(named); });
        }
    }
    return identities;
}

QCoro::Task<void> AppModel::resolveIdentities(QPointer<AppModel> model, QString conversationID,
                                              std::shared_ptr<EncryptedRepository> repository,
                                              std::shared_ptr<ChatService> service, qint64 session,
                                              qint64 selectionVersion, CancelToken token) {
    // Asked again after waits: during any of them the model may be destroyed, the session replaced
    // or another conversation selected. The model is tested before it is read.
    const auto guard = [&] {
        return !token.isCancelled() && model && model->isCurrent(session, repository) &&
               model->selectionVersion == selectionVersion;
    };
    // The clock belongs to the model's environment: read it only while the model exists.
    const auto now = [&] { return model->m_environment.clock->wallNow(); };
    if (!model)
        co_return;
    qint64 generation = 0;
    try {
        // Read before the requests and compared with a second reading after them, so that a change
        // in between is noticed. If it cannot be read, the pass ends with nothing changed.
        generation = co_await repository->accessGeneration(conversationID);
    } catch (...) {
        co_return;
    }
    if (!model)
        co_return;

    QList<ChatMember> members;
    bool fetched = false;
    const auto cachedMembers = model->membersCache.constFind(conversationID);
    if (cachedMembers != model->membersCache.constEnd() &&
        now().secondsSince2001 - cachedMembers->fetched.secondsSince2001 < kMembersFreshSeconds) {
        // Copied out, and the iterator is not used past this point: the cache may change while the
        // pass is suspended.
        members = cachedMembers->members;
    } else {
        bool cancelled = false;
        try {
            // Cancellation ends the pass. Any other failure leaves the list empty and fetched
            // false, so the pass goes on with the senders alone and the empty list is not cached.
            members = co_await service->members(conversationID, token);
            fetched = true;
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (...) {
        }
        if (cancelled)
            co_return;
    }
    if (!guard())
        co_return;

    // Without Google these messages serve as the senders as they are, under the names they already
    // carry.
    QList<ChatMessage> senders = model->m_messages + model->m_threadMessages;
    if (GoogleCapabilities *google = service->googleExtensions()) {
        senders = co_await google->resolveSenders(senders, token);
        if (!guard())
            co_return;
    }
    bool usable = false;
    try {
        const qint64 again = co_await repository->accessGeneration(conversationID);
        // A generation that went from 4 to 5 makes the results unusable, as do an invalid lease
        // and a failed read. The model is tested here because now() reads its clock.
        if (again == generation && model)
            usable = co_await repository->hasValidLease(conversationID, now());
    } catch (...) {
    }
    if (!usable || !guard())
        co_return;

    // Only a fetched list is dated: storing a cached one again would renew its 600 s on each pass,
    // and it might never expire.
    if (fetched)
        model->membersCache.insert(conversationID, MembersCacheEntry{now(), members});
    const QHash<QString, ChatMember> identities = model->applyIdentities(conversationID, members, senders);
    const QList<ChatMessage> shown = model->m_messages + model->m_threadMessages;
    if (!guard())
        co_return;
    QSet<QString> seen;
    QStringList messageIDs;
    // Walks back from the end, so the open thread's messages come first. Of 250 messages, indexes
    // 249 down to 50 are visited; a message in both lists gives one id but uses two of the 200
    // places.
    for (qsizetype i = shown.size() - 1; i >= 0 && i >= shown.size() - kMessageIDsStored; --i) {
        if (!seen.contains(shown[i].id)) {
            seen.insert(shown[i].id);
            messageIDs.append(shown[i].id);
        }
    }
    std::optional<QList<ChatMember>> avatar;
    // Copied before the wait below, since the pointer leads into a list that may change meanwhile.
    if (const Conversation *selected = model->selectedConversation())
        avatar = selected->avatarMembers;
    try {
        // Carries the generation checked above. A failed save is ignored: the names are already on
        // display.
        co_await repository->applyMemberIdentities(identities.values(), conversationID, generation, messageIDs, avatar);
    } catch (...) {
    }
}

} // namespace orvane
