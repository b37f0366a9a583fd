/*
 * Serves just enough HTTP to catch one browser redirect. start() binds a port and keeps the
 * resulting URL, against which later request targets are resolved; a flow has to be set before the
 * browser calls, or the request gets a 404. Each accepted socket collects bytes in m_pending until
 * its headers are complete, then readRequest() asks the flow for a verdict and answer() sends the
 * page and lets the socket go. A redirect that is accepted or refused closes the server, while
 * cancel() also drops unanswered sockets and the flow.
 */
#include "Auth/LoopbackRedirectListener.h"

#include "Auth/AuthorizationFlow.h"
#include "Platform/BuildInfo.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace orvane {

namespace {

// A browser's GET with its headers fits easily; anything larger is not our redirect.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

} // namespace

LoopbackRedirectListener::LoopbackRedirectListener(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::acceptConnections);
}

LoopbackRedirectListener::~LoopbackRedirectListener() {
    cancel();
}

std::optional<QUrl> LoopbackRedirectListener::start() {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Port 0 lets the system choose, so the real port can be read from the server only after
    // listen() has succeeded.
    if (m_server->listen(QHostAddress::LocalHost, 0)) {
        url.setHost(QStringLiteral("127.0.0.1"));
    } else if (m_server->listen(QHostAddress::LocalHostIPv6, 0)) {
        url.setHost(QStringLiteral("::1"));
    } else {
        return std::nullopt;
    }
    url.setPort(m_server->serverPort());
    url.setPath(QStringLiteral("/"));
    m_redirectURL = url;
    return url;
}

void LoopbackRedirectListener::setCurrentFlow(std::shared_ptr<AuthorizationFlow> flow) {
    m_flow = std::move(flow);
}

void LoopbackRedirectListener::cancel() {
    stopListening();
    // abort() can emit disconnected at once, and that handler removes from m_pending. Looping over
    // a copy of the keys, with the handlers detached first, keeps the table from changing under
    // the loop.
    const QList<QTcpSocket *> sockets = m_pending.keys();
    m_pending.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // The member is emptied before the flow is told, so a second cancel(), even one made from
    // within this call, finds no flow to cancel again.
    if (std::shared_ptr<AuthorizationFlow> flow = std::exchange(m_flow, nullptr))
        flow->cancel();
}

bool LoopbackRedirectListener::isListening() const {
    return m_server->isListening();
}

void LoopbackRedirectListener::acceptConnections() {
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackRedirectListener::readRequest(QTcpSocket *socket) {
    auto pending = m_pending.find(socket);
    if (pending == m_pending.end())
        return;
    pending->append(socket->readAll());
    const qsizetype headerEnd = pending->indexOf("\r\n\r\n");
    // A request can arrive in pieces, and nothing is parsed before the blank line. Until then up
    // to 16384 bytes are held; one more draws the 431.
    if (headerEnd < 0) {
        if (pending->size() > kMaxRequestBytes)
            answer(socket, 431, "Request Header Fields Too Large", QStringLiteral("The request is too large."));
        return;
    }
    const QByteArray requestLine = pending->left(pending->indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || parts.at(0) != "GET" || !parts.at(1).startsWith('/')) {
        answer(socket, 400, "Bad Request", QStringLiteral("This address only receives the sign-in redirect."));
        return;
    }
    const QUrl target = m_redirectURL.resolved(QUrl::fromEncoded(parts.at(1), QUrl::StrictMode));
    const AuthorizationFlow::RedirectOutcome outcome =
        m_flow && target.isValid() ? m_flow->resumeWithRedirect(target) : AuthorizationFlow::RedirectOutcome::notRedirect;
    const QString app = QString::fromUtf8(buildinfo::kApplicationName);
    switch (outcome) {
    case AuthorizationFlow::RedirectOutcome::notRedirect:
        answer(socket, 404, "Not Found", QStringLiteral("This address only receives the sign-in redirect."));
        // Returning here skips stopListening(), so a stray request leaves the port open for the
        // real redirect.
        return;
    case AuthorizationFlow::RedirectOutcome::refused:
        answer(socket, 400, "Bad Request",
               QStringLiteral("Authorization failed. You can close this window and return to %1.").arg(app));
        break;
    case AuthorizationFlow::RedirectOutcome::accepted:
        answer(socket, 200, "OK",
               QStringLiteral("Authorization complete. You can close this window and return to %1.").arg(app));
        break;
    }
    // The flow has its redirect: nothing more is listened for. The flow stays current, so that
    // cancelling the listener still stops its code exchange.
    stopListening();
}

void LoopbackRedirectListener::answer(QTcpSocket *socket, int status, const QByteArray &reason, const QString &message) {
    // From here the socket is out of reach of readRequest() and cancel(), so later input is
    // ignored and a cancel does not cut off the page being sent.
    m_pending.remove(socket);
    socket->disconnect(this);
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                            QString::fromUtf8(buildinfo::kApplicationName).toHtmlEscaped().toUtf8() +
                            "</title></head><body><p>" + message.toHtmlEscaped().toUtf8() + "</p></body></html>";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" +
                  "Content-Type: text/html; charset=utf-8\r\n"
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                  "Cache-Control: no-store\r\n"
                  "Connection: close\r\n\r\n" + body);
    // Closing waits until the written bytes are out. The old deletion handler went with the
    // disconnect above, so a new one is tied to the socket itself.
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // If the socket is already closed, no further disconnected signal will come to delete it.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void LoopbackRedirectListener::stopListening() {
    // Closing the server ends only the acceptance of new connections; sockets already accepted
    // stay open.
    m_server->close();
}

} // namespace orvane
