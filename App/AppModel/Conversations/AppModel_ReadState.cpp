#include "App/AppModel/AppModel.h"

#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"
#include "Platform/AsyncSleep.h"
#include "Platform/ConcurrencyLimiter.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>

namespace orvane {

namespace {

Timestamp readThrough(const QHash<QString, Timestamp> &level, const QString &conversationID) {
    return level.value(conversationID, Timestamp::distantPast());
}

} // namespace

void AppModel::markRead(const QString &conversationID) {
    if (!repository || !service)
        return;
    const auto local = locallyReadThrough.constFind(conversationID);
    if (local == locallyReadThrough.constEnd())
        return;
    // A running task reads the newest mark again before it finishes.
    if (readTasks.contains(conversationID))
        return;
    const Timestamp target = local.value();
    if (readThrough(confirmedReadThrough, conversationID) >= target)
        return;
    if (!m_online && readThrough(persistedReadThrough, conversationID) >= target)
        return;
    readTasks.emplace(conversationID,
                      TaskHandle::start([model = QPointer<AppModel>(this), session = sessionVersion,
                                         repository = repository, service = service,
                                         conversationID](CancelToken token) {
                          return syncReadState(model, session, repository, service, conversationID, token);
                      }));
}

QCoro::Task<void> AppModel::syncReadState(QPointer<AppModel> model, qint64 session,
                                          std::shared_ptr<EncryptedRepository> repository,
                                          std::shared_ptr<ChatService> service, QString conversationID,
                                          CancelToken token) {
    // Begins on a later turn of the event loop, after markRead() has noted the task.
    co_await yieldOnce();
    if (!model)
        co_return;
    // Waiting in line keeps the task in the table, so later marks of its conversation still
    // join it rather than starting another.
    const QPointer<ConcurrencyLimiter> limiter(model->readSyncSlots.get());
    bool admitted = true;
    try {
        co_await limiter->acquire(token);
    } catch (const CancellationError &) {
        admitted = false;
    }
    // The limiter goes away with the model.
    const ConcurrencyLimiter::HeldSlot slot(admitted ? limiter : QPointer<ConcurrencyLimiter>());
    const auto current = [&] { return model && !token.isCancelled() && model->isCurrent(session, repository); };
    bool failed = false;
    while (admitted && current()) {
        const auto local = model->locallyReadThrough.constFind(conversationID);
        if (local == model->locallyReadThrough.constEnd())
            break;
        const Timestamp target = local.value();
        if (readThrough(model->confirmedReadThrough, conversationID) >= target)
            break;
        try {
            co_await repository->recordLocalRead(conversationID, target);
        } catch (...) {
            failed = true;
        }
        if (failed || !model)
            break;
        if (const std::optional<qsizetype> position = model->conversationPosition(conversationID)) {
            // Keeps the cleared unread mark in the cache too. The list is built outside the
            // await: GCC 12 cannot keep a braced list alive across one.
            QList<Conversation> saved{model->conversations().at(*position)};
            try {
                co_await repository->saveConversations(std::move(saved));
            } catch (...) {
                failed = true;
            }
            if (failed)
                break;
        }
        if (!current())
            break;
        model->persistedReadThrough.insert(conversationID, target);
        if (!model->online())
            break;

        // Google sets the read time rather than raising it: a mark older than the server's time
        // (read elsewhere since, or sent again after a restart) would make newer messages unread
        // on every device. The first mark of a session is sent only when the server is behind.
        bool serverIsAhead = false;
        if (GoogleCapabilities *google = service->googleExtensions();
            google && !model->confirmedReadThrough.contains(conversationID)) {
            try {
                const std::optional<Timestamp> serverTime = co_await google->lastReadTime(conversationID, token);
                serverIsAhead = serverTime && *serverTime >= target;
            } catch (...) {
                failed = true;
            }
            if (failed || !current())
                break;
        }
        if (!serverIsAhead) {
            try {
                co_await service->markRead(conversationID, target, token);
            } catch (...) {
                failed = true;
            }
            if (failed || !model || !model->isCurrent(session, repository))
                break;
        }
        model->confirmedReadThrough.insert(conversationID, target);
    }
    if (!model)
        co_return;
    if (failed && !token.isCancelled() && model->isCurrent(session, repository))
        model->setStatus(QStringLiteral("Read locally · waiting to sync read state"));
    // A new session has emptied the table already and may hold a task of its own there.
    if (!model->signingOut() && model->sessionVersion == session && model->repository == repository) {
        const auto running = model->readTasks.find(conversationID);
        if (running != model->readTasks.end() && running->second.token() == token)
            model->readTasks.erase(running);
    }
}

} // namespace orvane
