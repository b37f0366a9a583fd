// Google's search, one page at a time, beside the search of the cache.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Timeline/MessageUnion.h"
#include "Chat/ChatService.h"

#include <algorithm>

namespace orvane {

// The page's copy of a message replaces the shown one. The list stays newest first, as Google
// and the cache order it, so that a further page never turns the shown results around.
QList<ChatMessage> AppModel::mergeSearchResults(const QList<ChatMessage> &shown, const QList<ChatMessage> &page) {
    QList<ChatMessage> merged = unionByID(shown, page);
    std::stable_sort(merged.begin(), merged.end(), [](const ChatMessage &a, const ChatMessage &b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id < b.id;
    });
    return merged;
}

QCoro::Task<void> AppModel::searchGoogle(bool loadMore) {
    if (!service || !m_online || m_searchingGoogle)
        co_return;
    const QPointer<AppModel> model(this);
    const std::shared_ptr<ChatService> backEnd = service;
    const qint64 session = sessionVersion;
    const SearchFilter filter = searchFilter();
    // Set before the request leaves: it is the only guard against a second one.
    setSearchingGoogle(true);
    setRemoteSearchError(std::nullopt);
    std::optional<QString> pageToken;
    if (loadMore) {
        pageToken = m_remoteSearchToken;
    } else {
        setRemoteResults({});
        setRemoteSearchToken(std::nullopt);
    }

    std::optional<Page<ChatMessage>> page;
    std::exception_ptr failure;
    try {
        page = co_await backEnd->search(filter, pageToken, CancelToken::none());
    } catch (const CancellationError &) {
        // Nobody cancels a server search; a back end that gives up anyway reports nothing.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    const bool current = !model->m_signingOut && model->sessionVersion == session;
    if (current && page && model->searchFilter() == filter) {
        model->setRemoteResults(loadMore ? mergeSearchResults(model->m_remoteResults, page->values)
                                         : std::move(page->values));
        model->setRemoteSearchToken(page->nextPageToken);
        model->setRemoteSearchState(page->nextPageToken ? QStringLiteral("More results available")
                                                        : QStringLiteral("Search complete · Google coverage applies"));
    } else if (current && failure) {
        model->setRemoteSearchError(errors::userFacingDescription(failure));
        model->setRemoteSearchState(QStringLiteral("Search failed"));
    }
    model->clearFlagIfCurrent(&AppModel::setSearchingGoogle, session);
}

} // namespace orvane
