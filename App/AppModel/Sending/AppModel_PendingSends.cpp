// Pending sends after their first attempt: the offline queue's drain, retry, recovery of a send
// whose file was never recorded, and discard.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/Clock.h"
#include "Platform/Pasteboard.h"
#include "Platform/TaskGroup.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

bool fileNeverRecorded(const SendIntent &intent) {
    return intent.fileURL() && !intent.fileFingerprint() && !intent.uploadedAttachment;
}

// The drain's test for sending without the user's say: the intent must be prepared, belong to this
// account, be untouched by another run, and have a fingerprint if it has a file.
bool resendable(const SendIntent &intent, const QString &accountID, const QSet<QUuid> &busy) {
    return intent.state == SendIntent::State::prepared && intent.target().accountID == accountID &&
           !busy.contains(intent.id()) && (!intent.fileURL() || intent.fileFingerprint());
}

// A send that a killed run left uploading or posting may have reached the server, so it waits for
// the user's retry or discard; the later sends of its conversation wait with it rather than
// overtake it.
bool interrupted(const SendIntent &intent, const QString &accountID, const QSet<QUuid> &busy) {
    // An id in `busy` is being handled by this run of the app, so its uploading or posting state
    // is not a leftover.
    return (intent.state == SendIntent::State::uploading || intent.state == SendIntent::State::posting) &&
           intent.target().accountID == accountID && !busy.contains(intent.id());
}

// Recovery and discard settle a send with the cache; meanwhile no drain or retry may start it,
// or it would be posted after all and stored again.
class SettlingReservation final {
public:
    SettlingReservation(AppModel &model, const QUuid &id) : m_model(&model), m_id(id) {
        model.settlingSends.insert(id);
    }
    // The reservation lives in a coroutine and may outlast the model, hence the guarded pointer.
    ~SettlingReservation() {
        if (m_model)
            m_model->settlingSends.remove(m_id);
    }
    // With two copies, the first one destroyed would lift the reservation while the other still
    // relied on it.
    SettlingReservation(const SettlingReservation &) = delete;
    SettlingReservation &operator=(const SettlingReservation &) = delete;

private:
    QPointer<AppModel> m_model;
    QUuid m_id;
};

} // namespace

void AppModel::drainOfflineQueueTask() {
    // The detached task may start after the model is gone, so it holds a guarded pointer and not
    // `this`.
    TaskHandle::start([model = QPointer<AppModel>(this)](CancelToken) -> QCoro::Task<void> {
        if (model)
            co_await model->drainOfflineQueue();
    }).detach();
}

// One pass in list order picks what the drain may send. For A prepared, B left posting and C
// prepared in one conversation, only A is returned: B holds back C, which comes after it, but not
// A. Other conversations are unaffected.
QList<SendIntent> AppModel::resendableIntents(const ChatAccount &account) const {
    QList<SendIntent> intents;
    intents.reserve(m_pendingOperations.size());
    const QSet<QUuid> busy = m_inFlightSends + settlingSends;
    QSet<QString> heldBack;
    for (const SendIntent &intent : m_pendingOperations) {
        if (interrupted(intent, account.id, busy))
            heldBack.insert(intent.target().spaceID);
        else if (!heldBack.contains(intent.target().spaceID) && resendable(intent, account.id, busy))
            intents.append(intent);
    }
    return intents;
}

// Appending in input order keeps each conversation's sends in the order they had in the pending
// list.
std::map<QString, QList<SendIntent>> AppModel::groupByConversation(const QList<SendIntent> &intents) {
    std::map<QString, QList<SendIntent>> groups;
    for (const SendIntent &intent : intents)
        groups[intent.target().spaceID].append(intent);
    return groups;
}

// Conversations are drained side by side, but the sends within one go out one after another, so a
// slow upload delays only its own conversation.
QCoro::Task<void> AppModel::drainOfflineQueue() {
    if (!m_online || !m_account)
        co_return;
    const std::map<QString, QList<SendIntent>> groups = groupByConversation(resendableIntents(*m_account));
    if (groups.empty())
        co_return;
    TaskGroup<void> queues;
    for (const auto &[spaceID, intents] : groups) {
        queues.spawn([model = QPointer<AppModel>(this), intents = intents](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->resendConversationQueue(intents);
        });
    }
    // The queues return nothing; the loop is here to wait until every one of them has ended.
    while (co_await queues.next()) {
    }
}

// The list is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<void> AppModel::resendConversationQueue(QList<SendIntent> intents) {
    const QPointer<AppModel> model(this);
    // Read only: the list is shared with the drain's groups, and a detach would copy every intent.
    for (const SendIntent &snapshot : std::as_const(intents)) {
        // Checked before every send, since the connection or the model may have gone while the
        // previous one was awaited.
        if (!model || !model->m_online)
            co_return;
        // The snapshot may be stale: a retry, recovery or discard may have settled the intent.
        const std::optional<qsizetype> index = indexOfIntent(snapshot.id(), model->m_pendingOperations);
        // An intent no longer pending is skipped, and the later ones still get their turn.
        if (!index)
            continue;
        const SendIntent intent = model->m_pendingOperations.at(*index);
        // Tested again with the current state. If the user pressed retry meanwhile, the id is in
        // m_inFlightSends and this pass leaves it alone.
        if (!model->m_account ||
            !resendable(intent, model->m_account->id, model->m_inFlightSends + model->settlingSends))
            continue;
        // Awaited before the next round, which keeps the conversation's messages in order.
        co_await model->perform(intent, false);
    }
}

// The user's own decision to send again. It does not ask for the prepared state as the drain does,
// so failed, ambiguous and interrupted sends can start here too.
QCoro::Task<void> AppModel::retry(QUuid intentID) {
    const std::optional<qsizetype> index = indexOfIntent(intentID, m_pendingOperations);
    if (!index)
        co_return;
    // Copied because the pending list may change while the send is awaited.
    const SendIntent intent = m_pendingOperations.at(*index);
    if (fileNeverRecorded(intent)) {
        co_await recover(intent);
        co_return;
    }
    setIssue(std::nullopt);
    const QPointer<AppModel> model(this);
    // Worked out before the send starts, while the intent still counts as interrupted and its id
    // is not yet busy through this run.
    const bool heldOthers = m_account && interrupted(intent, m_account->id, m_inFlightSends + settlingSends);
    co_await perform(intent, false);
    // The sends it held back go on after it.
    if (heldOthers && model)
        model->drainOfflineQueueTask();
}

// Turns a pending send back into a draft. The composer is filled first, the cache is changed next,
// and the pending row goes only after the cache has succeeded.
QCoro::Task<void> AppModel::recover(SendIntent intent) {
    if (m_inFlightSends.contains(intent.id()) || settlingSends.contains(intent.id()))
        co_return;
    if (!repository || !m_account || m_account->id != intent.target().accountID)
        co_return;
    const QPointer<AppModel> model(this);
    // Session and cache are remembered so that isCurrent can tell, after the await, whether the
    // model still works for the same session.
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const std::optional<ChatDraft> previousDraft = currentDraft();
    const std::optional<ComposeTarget> composerTarget = composeTarget();
    if (composerTarget == intent.target()) {
        // The composer may be overwritten only if it is empty or already holds exactly this text
        // and file. If the intent says "hi" and the composer "hi there", the user is asked to
        // finish that draft first.
        const bool empty = m_draftText.isEmpty() && !m_stagedFile;
        const bool same = m_draftText == intent.text() && m_stagedFile == intent.fileURL();
        if (!empty && !same) {
            setIssue(QStringLiteral("Finish your current draft before recovering the attachment."));
            co_return;
        }
        if (draftTask)
            draftTask->cancel();
        loadDraftIntoComposer(ChatDraft{intent.target(), intent.text(), intent.fileURL(), m_environment.clock->wallNow()});
    }
    // Read after the composer was filled, so an equal revision later means that nothing has
    // changed since then.
    const quint64 revision = composerRevision;
    // Nothing suspends between the check at the top and this line, so two calls cannot both get
    // past it. The destructor lifts the reservation on every way out.
    const SettlingReservation reservation(*this, intent.id());
    std::exception_ptr failure;
    try {
        co_await cache->recoverSendIntent(intent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || !model->isCurrent(session, cache))
        co_return;
    // The earlier draft comes back only if the composer is untouched since; otherwise newer input
    // would be overwritten.
    if (failure) {
        if (model->composeTarget() == intent.target() && model->composerRevision == revision)
            model->loadDraftIntoComposer(previousDraft);
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }
    model->removePendingSend(intent.id());
    model->setIssue(std::nullopt);
    if (model->composeTarget() == intent.target()) {
        model->setStatus(QStringLiteral("Draft recovered · review or replace the attachment before sending"));
        model->setFocusComposer(QUuid::createUuid());
    } else {
        model->setStatus(QStringLiteral("Draft recovered in its original thread"));
    }
}

// Drops a pending send but keeps its text within reach: in the composer if that is empty and on
// the same target, otherwise on the clipboard.
QCoro::Task<void> AppModel::discard(QUuid intentID) {
    if (m_inFlightSends.contains(intentID) || settlingSends.contains(intentID) || !repository)
        co_return;
    const std::optional<qsizetype> index = indexOfIntent(intentID, m_pendingOperations);
    if (!index)
        co_return;
    const SendIntent intent = m_pendingOperations.at(*index);
    const QPointer<AppModel> model(this);
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    // Has to be known before the intent is removed, because afterwards nothing shows that it was
    // blocking its conversation.
    const bool heldOthers = m_account && interrupted(intent, m_account->id, m_inFlightSends);
    const SettlingReservation reservation(*this, intentID);
    bool backInComposer = false;
    if (composeTarget() == intent.target() && m_draftText.isEmpty() && !m_stagedFile) {
        if (draftTask)
            draftTask->cancel();
        loadDraftIntoComposer(ChatDraft{intent.target(), intent.text(), intent.fileURL(), m_environment.clock->wallNow()});
        // The draft is saved before the intent is deleted, so the text is not left without a
        // stored copy in between.
        co_await saveDraftNow();
        backInComposer = true;
    }
    std::exception_ptr failure;
    try {
        co_await cache->deleteSendIntent(intent);
    } catch (...) {
        // A handler cannot contain co_await, so the exception is kept and the cache is queried
        // after the catch block.
        failure = std::current_exception();
    }
    // A send kept only in memory has nothing stored to delete: gone from the cache is discarded.
    if (failure) {
        // Stays true if listing the intents throws as well, so the first failure is then reported
        // and not dropped.
        bool stored = true;
        try {
            const QList<SendIntent> intents = co_await cache->sendIntents();
            stored = std::any_of(intents.cbegin(), intents.cend(),
                                 [&intentID](const SendIntent &listed) { return listed.id() == intentID; });
        } catch (...) {
        }
        if (!stored)
            failure = nullptr;
    }
    if (!model || !model->isCurrent(session, cache))
        co_return;
    if (failure) {
        model->setIssue(QStringLiteral("The unsent message could not be discarded. ") +
                        errors::userFacingDescription(failure));
        co_return;
    }
    // Removal comes before the drain, which would otherwise find the interrupted intent and hold
    // the later sends back again.
    model->removePendingSend(intentID);
    if (heldOthers)
        model->drainOfflineQueueTask();
    if (backInComposer) {
        model->setFocusComposer(QUuid::createUuid());
        model->setStatus(QStringLiteral("Message discarded · text is back in the composer"));
    } else if (intent.text().isEmpty()) {
        model->setStatus(QStringLiteral("Message discarded"));
    } else {
        if (model->m_environment.pasteboard)
            model->m_environment.pasteboard->setString(intent.text());
        model->setStatus(QStringLiteral("Message discarded · text copied to the clipboard"));
    }
}

} // namespace orvane
