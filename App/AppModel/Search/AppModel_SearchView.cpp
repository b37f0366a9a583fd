// Opening the search, and a result of it.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Chat/ChatService.h"

namespace orvane {

// The query, sender, dates, switches, results and server-search state stay as they were.
void AppModel::openSearch(bool allConversations) {
    setSearchSpace(allConversations ? std::nullopt : m_selectedID);
    setSearchVisible(true);
    setSelectedSearchMessage(std::nullopt);
    scheduleLocalSearch();
}

QCoro::Task<void> AppModel::openRemoteResult(ChatMessage message) {
    if (!service)
        co_return;
    const QPointer<AppModel> model(this);
    const std::shared_ptr<ChatService> backEnd = service;
    const qint64 session = sessionVersion;
    // The hit shows at once; the server's current copy follows.
    setSelectedSearchMessage(message);

    std::optional<ChatMessage> fetched;
    std::exception_ptr failure;
    try {
        fetched = co_await backEnd->message(message.id, CancelToken::none());
    } catch (const CancellationError &) {
        // Nobody cancels this fetch; a back end that gives up leaves the hit shown.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || model->m_signingOut || model->sessionVersion != session)
        co_return;
    if (failure) {
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }
    // A message picked meanwhile stays.
    if (fetched && model->m_selectedSearchMessage && model->m_selectedSearchMessage->id == message.id)
        model->setSelectedSearchMessage(std::move(*fetched));
}

} // namespace orvane
