#pragma once

#include "HttpsTestServer.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace orvane {

// What a test tells a fake server to answer ahead of its model, per method and path (decoded,
// without the query): first the responses queued for it, one per request, then its handler.
class ScriptedResponses final {
public:
    using Response = HttpsTestServer::Response;
    using RecordedRequest = HttpsTestServer::RecordedRequest;
    // Returns a response to answer with, or nothing to let the model answer.
    using Handler = std::function<std::optional<Response>(const RecordedRequest &)>;

    void enqueue(const QByteArray &method, const QString &path, Response response);
    void setHandler(const QByteArray &method, const QString &path, Handler handler);

    // The scripted answer to `request`, or nothing when the model is to answer.
    [[nodiscard]] std::optional<Response> take(const RecordedRequest &request);

private:
    QHash<QPair<QByteArray, QString>, std::deque<Response>> m_queued;
    QHash<QPair<QByteArray, QString>, Handler> m_handlers;
};

} // namespace orvane
