// A send's optimistic row in the open lists while it travels, the pending sends list, and where
// each pending send stands.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "Platform/Uuid.h"

namespace orvane {

namespace {

QString intentIDText(const QUuid &intentID) {
    return intentID.toString(QUuid::WithoutBraces).toUpper();
}

Timestamp lastChange(const ChatMessage &message) {
    return message.updatedAt.value_or(message.createdAt);
}

// The usual new message sorts last and is appended in place, without copying or sorting the list.
bool appendsInOrder(const QList<ChatMessage> &list, const ChatMessage &optimistic) {
    // A row that is already listed must not be appended a second time, even if it would sort last.
    const bool listed = std::any_of(list.cbegin(), list.cend(),
                                    [&optimistic](const ChatMessage &m) { return m.id == optimistic.id; });
    return !listed && (list.isEmpty() || AppModel::messageOrder(list.constLast(), optimistic));
}

// Works on its own copy, so the caller's list stays as it was until the result is set.
QList<ChatMessage> withoutMessage(QList<ChatMessage> list, const QString &id) {
    list.removeIf([&id](const ChatMessage &message) { return message.id == id; });
    return list;
}

// Where the confirmed message can take its optimistic row's place without sorting the list anew:
// the row is there, no other row has the message's id, and the list stays strictly in order. The
// result is then what merging and sorting would give.
std::optional<qsizetype> placeOfConfirmed(const QList<ChatMessage> &list, const QString &renderID,
                                          const ChatMessage &confirmed) {
    std::optional<qsizetype> place;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &id = list.at(i).id;
        // The confirmed message is already listed under its own id, so replacing the optimistic
        // row would leave two rows for it.
        if (id == confirmed.id)
            return std::nullopt;
        if (id == renderID) {
            if (place)
                return std::nullopt;
            place = i;
        }
    }
    if (!place)
        return std::nullopt;
    for (qsizetype i = 1; i < list.size(); ++i) {
        // Compares neighbours as if the replacement had been made. With rows A, X, B and X at
        // place 1, the pairs tested are A before confirmed and confirmed before B; if the
        // confirmed message sorts after B, the caller has to merge.
        const ChatMessage &earlier = i - 1 == *place ? confirmed : list.at(i - 1);
        const ChatMessage &later = i == *place ? confirmed : list.at(i);
        if (!AppModel::messageOrder(earlier, later))
            return std::nullopt;
    }
    return place;
}

bool threadOpenFor(const std::optional<ChatMessage> &root, const QString &spaceID) {
    return root && root->spaceID == spaceID && root->threadID;
}

} // namespace

// The sender is compared as well, so a message from this account counts even when it is not marked
// as own.
bool AppModel::isConfirmedOwnMessage(const ChatMessage &message, const SendIntent &intent) {
    return message.delivery == ChatMessage::Delivery::confirmed &&
           (message.isOwn || message.senderID == intent.target().accountID);
}

bool AppModel::matchesIntentID(const QString &messageID, const QUuid &intentID) {
    return messageID == intentIDText(intentID);
}

// Shows the send at once: the publication is stored first, then the row goes into the open
// conversation and, if it is the same one, the open thread.
void AppModel::publishOptimisticMessage(const SendIntent &intent) {
    InteractionMetrics::start(QStringLiteral("send_feedback"));
    const ChatMessage optimistic = optimisticMessage(intent, ChatMessage::Delivery::sending);
    SendPublication publication;
    publication.intentID = intent.id();
    publication.target = intent.target();
    publication.optimisticMessage = optimistic;
    // Records the account's own messages that are already visible. An unknown own message that
    // turns up during posting may then be this send, and shouldKeepLocalMessage holds it.
    for (const QList<ChatMessage> *list : {&m_messages, &m_threadMessages}) {
        for (const ChatMessage &message : *list) {
            if (isConfirmedOwnMessage(message, intent))
                publication.knownOwnIDs.insert(message.id);
        }
    }
    sendPublications.insert(intent.id(), publication);
    const ComposeTarget &target = intent.target();
    const auto append = [&optimistic](QList<ChatMessage> &messages) { messages.append(optimistic); };
    if (m_selectedID == target.spaceID) {
        if (appendsInOrder(m_messages, optimistic)) {
            // Has to be set before the list is edited. It captures a local by reference, so it
            // must not be run after this method returns.
            timelineStep = [this, &optimistic](TimelineSnapshot &timeline) {
                return timeline.appendMessage(optimistic, m_messageRenderIDs);
            };
            editMessages(append);
        } else {
            setMessages(mergeMessages(m_messages, {optimistic}));
        }
    }
    if (target.threadID && threadOpenFor(m_thread, target.spaceID) && m_thread->threadID == target.threadID) {
        if (appendsInOrder(m_threadMessages, optimistic))
            editThreadMessages(append);
        else
            setThreadMessages(mergeMessages(m_threadMessages, {optimistic}));
    }
    InteractionMetrics::finish(QStringLiteral("send_feedback"));
}

// Edited in place: a drain of many sends must not copy the whole list for each of them.
void AppModel::upsertPendingOperation(const SendIntent &intent) {
    editPendingOperations([&intent](QList<SendIntent> &pending) {
        // The old entry goes first, so an intent is listed at most once; a confirmed one is not
        // put back.
        pending.removeIf([&intent](const SendIntent &listed) { return listed.id() == intent.id(); });
        if (intent.state == SendIntent::State::confirmed)
            return;
        // Inserted before the first intent created strictly later, which keeps the list in
        // creation order. Into 10:00, 10:02, 10:05 a new 10:02 goes third, after its equal.
        const auto later = std::find_if(pending.begin(), pending.end(), [&intent](const SendIntent &listed) {
            return intent.createdAt() < listed.createdAt();
        });
        pending.insert(later, intent);
    });
}

void AppModel::markOptimisticMessage(const QUuid &intentID, ChatMessage::Delivery delivery) {
    if (const std::optional<qsizetype> index = indexOfMessage(intentID, m_messages))
        editMessages([&](QList<ChatMessage> &messages) { messages[*index].delivery = delivery; });
    if (const std::optional<qsizetype> index = indexOfMessage(intentID, m_threadMessages))
        editThreadMessages([&](QList<ChatMessage> &messages) { messages[*index].delivery = delivery; });
    // The stored copy has to change too, because mergeLocalSends adds the row from it when a page
    // is shown.
    if (const auto publication = sendPublications.find(intentID); publication != sendPublications.end())
        publication->optimisticMessage.delivery = delivery;
}

// Settles the publication with the confirmed message, or with none if the send failed. Either way
// holding stops and the held messages are released; only a confirmed message takes the optimistic
// row's place.
void AppModel::applyConfirmedSend(const QUuid &intentID, const std::optional<ChatMessage> &message) {
    const auto found = sendPublications.find(intentID);
    if (found == sendPublications.end())
        return;
    SendPublication &publication = *found;
    // From here on shouldKeepLocalMessage holds nothing more for this send.
    publication.posting = false;
    const QString renderID = intentIDText(intentID);
    if (message) {
        // Inserted in place: the map holds every confirmed send and must not be copied for each.
        if (const auto known = m_messageRenderIDs.constFind(message->id);
            known == m_messageRenderIDs.cend() || known.value() != renderID) {
            // Maps the confirmed id to the optimistic row's id, so the row can keep its identity
            // on screen when the message's id changes.
            editMessageRenderIDs([&](RenderIDMap &renderIDs) { renderIDs.insert(message->id, renderID); });
            timelineRenderIDsStale = timelineRenderIDsStale || m_timeline.index(message->id).has_value();
        }
        const auto held = publication.held.constFind(message->id);
        // The newer version wins. If a held copy was already edited at 10:01 and the reply still
        // says 10:00, the edit is kept; on equal times the held copy is used.
        if (held == publication.held.constEnd() || lastChange(held.value()) < lastChange(*message))
            publication.optimisticMessage = *message;
        else
            publication.optimisticMessage = held.value();
        // Put among the held messages so that it passes through the same deletion check and
        // release below.
        publication.held.insert(message->id, publication.optimisticMessage);
    }
    QList<ChatMessage> released;
    for (const ChatMessage &held : std::as_const(publication.held)) {
        if (!publication.deletedIDs.contains(held.id) && !held.isDeleted)
            released.append(held);
    }
    publication.held.clear();
    // Tested only now, so the render id and the publication are up to date even when the lists are
    // left alone.
    if (publication.invalidated)
        return;
    const QString spaceID = publication.target.spaceID;
    if (m_selectedID == spaceID) {
        // The short way is open only if the confirmed message is the sole one released; others
        // would still need merging.
        const std::optional<qsizetype> place =
            message && released.size() == 1 && released.constFirst().id == message->id
                ? placeOfConfirmed(m_messages, renderID, released.constFirst())
                : std::nullopt;
        if (place) {
            // Copied before the edit overwrites this row, since the timeline step needs the old
            // message as well as the new one.
            const ChatMessage optimistic = m_messages.at(*place);
            timelineStep = [&](TimelineSnapshot &timeline) {
                return timeline.replaceMessage(optimistic, released.constFirst(), m_messageRenderIDs);
            };
            editMessages([&](QList<ChatMessage> &messages) { messages[*place] = released.constFirst(); });
        } else {
            // After a failure the optimistic row stays, and only the released messages are merged
            // in.
            setMessages(mergeMessages(message ? withoutMessage(m_messages, renderID) : m_messages, released));
        }
    }
    if (threadOpenFor(m_thread, spaceID)) {
        const QString threadID = *m_thread->threadID;
        QList<ChatMessage> releasedReplies;
        for (const ChatMessage &held : std::as_const(released)) {
            // The released messages may belong to the main conversation or to another thread, so
            // just the open thread's replies are taken.
            if (held.threadID == threadID)
                releasedReplies.append(held);
        }
        setThreadMessages(
            mergeMessages(message ? withoutMessage(m_threadMessages, renderID) : m_threadMessages, releasedReplies));
    }
}

// Decides which state the controls of a message show; no value means that it is not a pending
// send.
std::optional<PendingSendControlState> AppModel::pendingSendControlState(const QString &messageID) const {
    // Intent ids are UUIDs, so a message id of another form cannot name a pending send.
    if (!isUuid(messageID))
        return std::nullopt;
    const QUuid id(messageID);
    // A running send comes first, because its intent may still be in the pending list with an
    // older state.
    if (m_inFlightSends.contains(id))
        return PendingSendControlState{PendingSendControlState::Kind::sending, std::nullopt};
    const std::optional<qsizetype> index = indexOfIntent(id, m_pendingOperations);
    if (!index)
        return std::nullopt;
    const SendIntent &intent = m_pendingOperations.at(*index);
    // Checked before the state, since such a send goes to recovery on retry whatever state it
    // stopped in.
    if (intent.fileURL() && !intent.fileFingerprint() && !intent.uploadedAttachment)
        return PendingSendControlState{PendingSendControlState::Kind::attachmentNotPrepared, std::nullopt};
    switch (intent.state) {
    // Posting without being in flight means that the outcome was never learned, just as with
    // ambiguous.
    case SendIntent::State::posting:
    case SendIntent::State::ambiguous:
        return PendingSendControlState{PendingSendControlState::Kind::unconfirmed, std::nullopt};
    case SendIntent::State::prepared:
        return PendingSendControlState{PendingSendControlState::Kind::queued, std::nullopt};
    // An upload that is not in flight was cut short, so it is shown as failed, possibly without a
    // failure text.
    case SendIntent::State::uploading:
    case SendIntent::State::failed:
    case SendIntent::State::confirmed:
        break;
    }
    return PendingSendControlState{PendingSendControlState::Kind::failed, intent.failure};
}

void AppModel::removePendingSend(const QUuid &intentID) {
    const QString id = intentIDText(intentID);
    const auto sameIntent = [&intentID](const SendIntent &intent) { return intent.id() == intentID; };
    // Each list is set only if it contains the send, so nothing is replaced needlessly when there
    // is nothing to remove.
    if (std::any_of(m_pendingOperations.cbegin(), m_pendingOperations.cend(), sameIntent)) {
        QList<SendIntent> pending = m_pendingOperations;
        pending.removeIf(sameIntent);
        setPendingOperations(std::move(pending));
    }
    if (indexOfMessage(intentID, m_messages))
        setMessages(withoutMessage(m_messages, id));
    if (indexOfMessage(intentID, m_threadMessages))
        setThreadMessages(withoutMessage(m_threadMessages, id));
}

} // namespace orvane
