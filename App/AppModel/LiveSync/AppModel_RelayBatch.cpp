// Applying a relay batch: the start checks, the latency log, the reconciliation of the conversation
// list, the classification of every event's resource names, and the order of the phases.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Conversations/ConversationPositions.h"
#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Store/EncryptedRepository.h"
#include "Store/StorageError.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace orvane {

namespace {

// Runs one relay batch through phases that are awaited in turn and share a RelayBatchRun, which
// applyRelayBatch fills and later phases read and extend. Classification revokes access and
// deletes messages as it meets them, but only collects changed names, which the refetch phase then
// loads. The session or the model can change during any wait, so run.requireCurrent() comes before
// the model is used again. An exception that leaves a phase skips the rest, and the caller's
// cursor save is then not reached.
constexpr double kPeriodicReconciliation = 3600;

bool isMessageEvent(const QString &type) {
    return type.contains(u".message.");
}

// Both suffixes are needed, since ".batchDeleted" does not end in ".deleted". The ".message." test
// keeps the deletion of a reaction from deleting the message it belongs to; that message is
// refetched instead.
bool isMessageDeletion(const QString &type) {
    return isMessageEvent(type) && (type.endsWith(u".deleted") || type.endsWith(u".batchDeleted"));
}

bool changesAccess(const QString &type) {
    return type.contains(u".membership.") || type.contains(u".space.v1.deleted");
}

// Seconds since 1970 of an ISO 8601 date and time, without or with fractional seconds, whose zone
// is "Z" or an offset without a colon.
std::optional<double> eventTime(const QString &timestamp) {
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(?:(Z)|([+-])(\\d{2})(\\d{2}))\\z"));
    const QRegularExpressionMatch match = pattern.match(timestamp);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks only digit counts, so month 13 or hour 25 gets this far and is rejected
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Counts whole seconds; a captured fraction such as ".250" keeps its dot and is added as
    // 0.250.
    double seconds = double(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
    if (match.hasCaptured(7))
        seconds += (QStringLiteral("0") + match.captured(7)).toDouble();
    // Without "Z" the time is local to its offset: 12:00:00+0200 gives 7200 seconds, which are
    // subtracted to reach 10:00:00 UTC, while a "-" offset is added.
    if (!match.hasCaptured(8)) {
        const double offset = number(10) * 3600.0 + number(11) * 60.0;
        seconds -= match.captured(9) == u'+' ? offset : -offset;
    }
    return seconds;
}

} // namespace

// Decides whether a failure ends the batch. Anything but a ChatError leaves through the rethrow,
// as do network and authentication errors; permission and missing are returned for the caller to
// act on, and other cases yield no value so that the batch goes on. The failure must not be null.
std::optional<ChatError::Case> AppModel::RelayBatchRun::accessLossIn(const std::exception_ptr &failure,
                                                                     const QString &spaceID) {
    std::optional<ChatError> chatError;
    try {
        std::rethrow_exception(failure);
    } catch (const ChatError &error) {
        chatError = error;
    }
    switch (chatError->errorCase()) {
    case ChatError::Case::network:
    case ChatError::Case::authentication:
        std::rethrow_exception(failure);
    case ChatError::Case::permission:
    case ChatError::Case::missing:
        requireCurrent();
        return chatError->errorCase();
    default:
        requireCurrent();
        // The follow-up removes this space from metadataCheckedActivity and, if it is the selected
        // one, refreshes it unless the selection has changed since the batch began.
        failedRefreshSpaces.insert(spaceID);
        return std::nullopt;
    }
}

QCoro::Task<void> AppModel::applyRelayBatch(RelayBatch batch, std::shared_ptr<EncryptedRepository> repository,
                                            qint64 session) {
    RelayBatchRun run;
    run.model = this;
    run.batch = std::move(batch);
    run.repository = std::move(repository);
    run.session = session;
    run.requireCurrent();
    if (!service)
        throw ChatError::authentication();
    run.service = service;
    run.google = std::dynamic_pointer_cast<GoogleChatService>(service);
    // The flag outlives this batch: a gap in a batch with more to come stays pending until a later
    // batch without more has reconciled the list.
    if (run.batch.gap)
        missedEventsPending = true;
    run.startSelectionVersion = selectionVersion;
    logRelayLatencies(*this, run.batch.events);

    // `this` is not touched past the first wait: every phase reaches the model through the run.
    if (missedEventsPending && !missedEventsCacheCleared)
        co_await resetMissedEvents(run);
    // Comes before the refetch, which skips messages whose conversation is not in the list.
    co_await reconcileForRelayBatch(run);
    co_await classifyRelayEvents(run);
    co_await refetchChangedMessages(run);
    co_await revalidateChangedSpaces(run);
    co_await followUpRelayBatch(run);
}

void AppModel::logRelayLatencies(const AppModel &model, const QList<RelayEvent> &events) {
    for (const RelayEvent &event : events) {
        if (!isMessageEvent(event.type))
            continue;
        const double received = event.receivedAt / 1000.0;
        // An unreadable timestamp falls back to the time of receipt, which logs the first latency
        // as 0.0.
        const double happened = eventTime(event.timestamp).value_or(received);
        qCInfo(lcRelayLatency, "google→relay %.1fs relay→app %.1fs", received - happened, model.relayLatency(event));
    }
}

QCoro::Task<void> AppModel::reconcileForRelayBatch(RelayBatchRun &run) {
    AppModel &model = *run.model;
    // Held back while more batches wait; the follow-up clears the missed-events flags only when
    // this is set.
    run.reconcileNow = model.missedEventsPending && !run.batch.more;
    run.needsReconciliation = model.batchNeedsReconciliation(run.batch.events);
    if (run.reconcileNow || run.needsReconciliation) {
        // A failure of this required refresh ends the batch, unlike one of the hourly refresh
        // below.
        co_await model.refreshConversationList(run.repository, run.session);
        co_return;
    }
    if (model.m_environment.clock->wallNow().secondsSince(model.lastReconciliation) <= kPeriodicReconciliation)
        co_return;
    std::exception_ptr failure;
    try {
        co_await model.refreshConversationList(run.repository, run.session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Only a stale session or the cache stop the batch; the service's failure waits for the next.
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        throw CancellationError();
    } catch (const StorageError &) {
        throw;
    } catch (...) {
    }
    // The batch goes on as after a refresh, which checks the session on its way out.
    run.requireCurrent();
}

QCoro::Task<void> AppModel::classifyRelayEvents(RelayBatchRun &run) {
    const QStringList created = resourceNames(createdMessageEvents(run.batch.events));
    run.createdMessageNames = QSet<QString>(created.begin(), created.end());
    for (const RelayEvent &event : std::as_const(run.batch.events)) {
        for (const QString &name : event.resourceNames) {
            // Repeated for each name because handling the previous one may have waited, and
            // run.model is used below.
            run.requireCurrent();
            const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
            if (pieces.size() < 2 || pieces.at(0) != QLatin1String("spaces"))
                continue;
            // For "spaces/A/messages/B/reactions/C" this gives "spaces/A", and the message below
            // becomes "spaces/A/messages/B".
            const QString spaceID = pieces.at(0) + u'/' + pieces.at(1);
            if (const std::optional<QString> &qaSpace = run.model->qaSpaceID(); qaSpace && *qaSpace != spaceID)
                continue;
            if (changesAccess(event.type))
                co_await revokeSpaceAccess(run, spaceID);
            if (pieces.size() < 4 || pieces.at(2) != QLatin1String("messages"))
                continue;
            // Names below a message, such as a reaction's, stand for the message.
            const QString messageID = spaceID + QStringLiteral("/messages/") + pieces.at(3);
            // Deletions are carried out in event order, whereas changes go into a set, so a
            // message named by several events is fetched once.
            if (isMessageDeletion(event.type))
                co_await deleteRelayMessage(run, messageID);
            else
                run.changedMessages.insert(messageID);
        }
    }
}

QList<RelayEvent> AppModel::createdMessageEvents(const QList<RelayEvent> &events) {
    QList<RelayEvent> created;
    for (const RelayEvent &event : events) {
        if (isMessageEvent(event.type) && (event.type.endsWith(u".created") || event.type.endsWith(u".batchCreated")))
            created.append(event);
    }
    return created;
}

bool AppModel::batchNeedsReconciliation(const QList<RelayEvent> &events) const {
    return std::any_of(events.begin(), events.end(),
                       [this](const RelayEvent &event) { return eventNeedsReconciliation(event); });
}

bool AppModel::containsConversation(const QString &id) const {
    return conversationPosition(id).has_value();
}

// The position holds only until the list changes, so look it up again after a wait.
std::optional<qsizetype> AppModel::conversationPosition(const QString &id) const {
    return conversationPositions->firstPosition(id);
}

// Null when nothing is selected or the selection is not in the list. The pointer refers into
// m_conversations and must not be kept across a change to it.
const Conversation *AppModel::selectedConversation() const {
    const std::optional<qsizetype> position = m_selectedID ? conversationPosition(*m_selectedID) : std::nullopt;
    return position ? &m_conversations.at(*position) : nullptr;
}

const ConversationIndex &AppModel::conversationIndex() const {
    return conversationPositions->index();
}

} // namespace orvane
