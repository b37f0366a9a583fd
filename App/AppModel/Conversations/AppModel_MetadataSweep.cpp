// The sweep that brings each conversation's activity and unread state up to date from Google, one
// conversation at a time; those whose cached unread state awaits confirmation come first and are
// retried, up to ten passes a minute apart.

#include "App/AppModel/AppModel.h"

#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"
#include "Platform/AsyncSleep.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

#include <qcoro/qcorofuture.h>

namespace orvane {

namespace {

constexpr double kFullSweepAfterSeconds = 1800;
constexpr double kPassIntervalSeconds = 60;
constexpr int kMostPasses = 10;

// Awaited inside the sweep's task, so that whatever cancels the sweep cancels the wait too.
template <typename Order>
QCoro::Task<void> sweepInOrder(QPointer<AppModel> model, Order order, qint64 session,
                               std::shared_ptr<EncryptedRepository> repository, std::shared_ptr<ChatService> service,
                               CancelToken token) {
    QStringList ids = co_await inBackground(std::move(order));
    co_await AppModel::runMetadataSweep(model, std::move(ids), session, repository, service, token);
}

} // namespace

void AppModel::startMetadataSweep() {
    if (inventoryMetadataTask)
        inventoryMetadataTask->cancel();
    if (!service || !service->googleExtensions() || !repository)
        return;
    const Timestamp now = m_environment.clock->wallNow();
    const bool full = now.secondsSince2001 - lastFullMetadataSweep.secondsSince2001 > kFullSweepAfterSeconds;
    if (full)
        lastFullMetadataSweep = now;
    // Sized once while it is empty or nearly so: growing it answer by answer rehashes 100,000
    // entries at once on the way.
    metadataCheckedActivity.reserve(m_conversations.size());
    // Chosen and ordered on the pool from the list and the records as they are now: at 100,000
    // conversations that takes longer than a frame. The copies are let go there, before the sweep
    // resumes: the first answer's edits would otherwise copy all of them on the main thread.
    auto order = [listed = m_conversations, awaiting = pendingUnreadValidation, checked = metadataCheckedActivity,
                  full]() mutable {
        const QList<Conversation> conversations = std::move(listed);
        const QSet<QString> pending = std::move(awaiting);
        const QHash<QString, Timestamp> seen = std::move(checked);
        return sweepOrder(conversations, pending, [&](const Conversation &conversation) {
            if (full || conversation.unread || pending.contains(conversation.id))
                return true;
            const auto found = seen.constFind(conversation.id);
            return found == seen.constEnd() || found.value() != conversation.lastActivity;
        });
    };
    inventoryMetadataTask = TaskHandle::start([model = QPointer<AppModel>(this), order = std::move(order),
                                               session = sessionVersion, cache = repository,
                                               backEnd = service](CancelToken token) mutable {
        // The task's only run takes the order, so that the list it reads is let go once read.
        return sweepInOrder(model, std::move(order), session, cache, backEnd, token);
    });
}

QCoro::Task<void> AppModel::runMetadataSweep(QPointer<AppModel> model, QStringList conversationIDs, qint64 session,
                                             std::shared_ptr<EncryptedRepository> repository,
                                             std::shared_ptr<ChatService> service, CancelToken token) {
    GoogleCapabilities *google = service->googleExtensions();
    const auto sessionHolds = [&] { return !token.isCancelled() && model && model->isCurrent(session, repository); };
    QStringList pass = std::move(conversationIDs);
    for (int passNumber = 1; passNumber <= kMostPasses && !pass.isEmpty(); ++passNumber) {
        if (passNumber > 1) {
            if (!model)
                co_return;
            co_await sleepFor(kPassIntervalSeconds, token, *model->m_environment.clock);
        }
        QStringList retries;
        const auto retryIfAwaited = [&](const QString &id) {
            if (model->pendingUnreadValidation.contains(id))
                retries.append(id);
        };
        for (const QString &id : std::as_const(pass)) {
            if (!sessionHolds() || !model->m_online)
                co_return;
            const std::optional<qsizetype> index = model->conversationPosition(id);
            if (!index)
                continue;
            const Conversation asked = model->m_conversations.at(*index);
            const qint64 selection = model->selectionVersion;
            std::optional<Conversation> answer;
            try {
                answer = co_await google->refreshActivity(asked, token);
            } catch (...) {
            }
            if (!sessionHolds())
                co_return;
            const std::optional<qsizetype> position = model->conversationPosition(id);
            if (!answer || model->selectionVersion != selection || !position ||
                model->m_conversations.at(*position).lastActivity != asked.lastActivity ||
                model->m_conversations.at(*position).unread != asked.unread) {
                retryIfAwaited(id);
                continue;
            }
            const qsizetype now = *position;
            const bool unread = model->effectiveUnread(*answer);
            // One change for the whole answer: each change of the list runs every observer of it.
            model->editConversation(now, [&](Conversation &listed) {
                listed.lastActivity = answer->lastActivity;
                listed.unread = unread;
                listed.newestRootAt = answer->newestRootAt;
            });
            model->metadataCheckedActivity.insert(id, answer->lastActivity);
            model->pendingUnreadValidation.remove(id);
            bool saveFailed = false;
            try {
                const QList<Conversation> updated{model->m_conversations.at(now)};
                co_await repository->saveConversations(updated);
            } catch (...) {
                saveFailed = true;
            }
            if (saveFailed) {
                if (!sessionHolds())
                    co_return;
                retryIfAwaited(id);
            }
        }
        pass = std::move(retries);
    }
}

} // namespace orvane
