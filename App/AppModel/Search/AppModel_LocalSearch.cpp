/*
 * Searches the encrypted cache for one filter and publishes the hits on the model. The coroutine
 * works through a guarded pointer and checks it, the session and the filter again after waiting,
 * since any of them may have changed meanwhile.
 */
#include "App/AppModel/AppModel.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "Platform/AsyncSleep.h"
#include "Platform/Logging.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> AppModel::runLocalSearch(QPointer<AppModel> model, qint64 session,
                                           std::shared_ptr<EncryptedRepository> repository, SearchFilter filter,
                                           CancelToken token) {
    // No timed delay: writes made in this same turn cancel the search before it starts.
    co_await yieldOnce();
    token.throwIfCancelled();
    if (!model || !model->isCurrent(session, repository))
        co_return;
    QList<ChatMessage> results;
    std::optional<QString> failure;
    // Without a repository the results stay empty, and that empty list is published.
    if (repository) {
        try {
            results = co_await repository->search(filter);
        } catch (const CancellationError &) {
            // Rethrown ahead of the general handler, so a cancelled search is not reported as an
            // issue.
            throw;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!model)
        co_return;
    // Sign-out cancels this task before it destroys the cache, so a failure is this cache's own.
    if (failure) {
        qCWarning(lcGeneral) << "Local search failed:" << *failure;
        model->setIssue(QStringLiteral("Local search is unavailable. Try refreshing your cache."));
        co_return;
    }
    // Hits for "ab" are dropped once the filter reads "abc".
    if (!model->isCurrent(session, repository) || !(model->searchFilter() == filter))
        co_return;
    model->setCachedResults(results);
    InteractionMetrics::finish(QStringLiteral("search_data"));
    if (InteractionMetrics::isQAMetricsEnabled() || LocalInteractionStats::shared().enabled()) {
        model->setPerformanceDrawNames({QStringLiteral("cached_search")});
        model->setPerformanceRevision(model->performanceRevision() + 1);
    }
}

// A request begun in session 4 that ends in session 5 must not lower a flag that a request of
// session 5 may have raised. searchGoogle ends this way.
void AppModel::clearFlagIfCurrent(void (AppModel::*setter)(bool), qint64 session) {
    if (!m_signingOut && sessionVersion == session)
        (this->*setter)(false);
}

} // namespace orvane
