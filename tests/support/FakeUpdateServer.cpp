/*
 * Maps each published path to a fixed GET answer on one HTTPS server, which the constructor must
 * route into the test network before the client can reach it.
 */
#include "FakeUpdateServer.h"

namespace orvane {

FakeUpdateServer::FakeUpdateServer() {
    m_network.route(m_server);
}

QUrl FakeUpdateServer::feedURL() const {
    return url(QString::fromLatin1(kFeedPath));
}

QUrl FakeUpdateServer::url(const QString &path) const {
    return QUrl(QStringLiteral("https://") + QString::fromLatin1(kHost) + path);
}

void FakeUpdateServer::publishFeed(const QByteArray &feed, const QByteArray &signature) {
    publish(QString::fromLatin1(kFeedPath), feed);
    publish(QString::fromLatin1(kFeedPath) + QStringLiteral(".sig"), signature);
}

void FakeUpdateServer::publish(const QString &path, Response response) {
    // The handler keeps its own copy of the response, so repeated requests get the same answer.
    m_server.setHandler("GET", path, [response](const HttpsTestServer::RecordedRequest &) { return response; });
}

qsizetype FakeUpdateServer::requestCount(const QString &path) const {
    return m_server.requests("GET", path).size();
}

} // namespace orvane
