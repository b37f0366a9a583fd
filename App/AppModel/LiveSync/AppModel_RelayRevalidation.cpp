// Giving each space whose membership changed in a relay batch a fresh cache lease, when the
// service still serves it, or forgetting it when the service refuses it.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "Chat/ChatService.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> AppModel::revalidateChangedSpaces(RelayBatchRun &run) {
    run.listRefreshNeeded = false;
    for (const QString &spaceID : std::as_const(run.accessChangedSpaces)) {
        run.requireCurrent();
        // A space the list no longer holds stays revoked.
        if (!run.model->containsConversation(spaceID))
            continue;
        const qint64 generation = co_await run.repository->accessGeneration(spaceID);
        run.requireCurrent();

        std::exception_ptr failure;
        try {
            Page<ChatMessage> page =
                co_await run.service->messages(spaceID, std::nullopt, std::nullopt, CancelToken::none());
            run.requireCurrent();
            co_await run.repository->validateLease(spaceID, generation, run.model->m_environment.clock->wallNow());
            QHash<QString, qint64> generations{{spaceID, generation}};
            co_await run.repository->storeMessages(std::move(page.values), std::move(generations));
            run.refreshedSpaces.insert(spaceID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;

        if (!run.accessLossIn(failure, spaceID))
            continue;
        // The content stays in memory until the list refresh of the follow-up drops it.
        co_await run.repository->forgetConversation(spaceID);
        run.refreshedSpaces.remove(spaceID);
        run.threadRevalidations.remove(spaceID);
        run.listRefreshNeeded = true;
    }
    run.requireCurrent();
}

} // namespace orvane
