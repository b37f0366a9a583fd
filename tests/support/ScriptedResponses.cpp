/*
 * Keeps scripted answers in two tables keyed by method and path, where a queued response is used
 * up by one request and a handler stays for later ones.
 */
#include "ScriptedResponses.h"

namespace orvane {

void ScriptedResponses::enqueue(const QByteArray &method, const QString &path, Response response) {
    m_queued[qMakePair(method, path)].push_back(std::move(response));
}

void ScriptedResponses::setHandler(const QByteArray &method, const QString &path, Handler handler) {
    // A second handler for the same key replaces the first.
    m_handlers.insert(qMakePair(method, path), std::move(handler));
}

std::optional<ScriptedResponses::Response> ScriptedResponses::take(const RecordedRequest &request) {
    const auto key = qMakePair(request.method, request.path);
    // A drained queue stays in the table, so finding the key is not enough to call front().
    if (auto queue = m_queued.find(key); queue != m_queued.end() && !queue->empty()) {
        Response response = std::move(queue->front());
        queue->pop_front();
        return response;
    }
    if (const auto handler = m_handlers.constFind(key); handler != m_handlers.constEnd())
        return (*handler)(request);
    return std::nullopt;
}

} // namespace orvane
