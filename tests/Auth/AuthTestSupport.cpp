/*
 * Gives the auth tests a made-up token and two clients for the loopback listener. Both clients are
 * coroutines that need a running event loop: one goes through Qt's HTTP stack, the other writes
 * its bytes straight to a socket, for requests an HTTP client would not send.
 */
#include "AuthTestSupport.h"

#include "Platform/Crypto.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>

namespace orvane::authtest {

QString jwt(const QJsonObject &claims) {
    const QByteArray header = QJsonDocument(QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}}).toJson(QJsonDocument::Compact);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    return crypto::base64Url(header) + "." + crypto::base64Url(payload) + "." + crypto::base64Url("signature");
}

QCoro::Task<BrowserPage> browse(QUrl url) {
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    co_await reply.get();
    // Without a connection the reply has no status attribute, and the empty variant converts to 0.
    co_return BrowserPage{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

QCoro::Task<QByteArray> sendRaw(QUrl url, QByteArray request) {
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
    if (!co_await qCoro(socket).waitForConnected())
        co_return QByteArray();
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!co_await qCoro(socket).waitForReadyRead(std::chrono::seconds(30)))
            break;
        answer += socket.readAll();
    }
    // Bytes that came in along with the close can still be buffered once the loop has seen the
    // socket disconnect.
    answer += socket.readAll();
    co_return answer;
}

} // namespace orvane::authtest
