#pragma once

#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace orvane {

class AuthorizationFlow;

// The HTTP listener on the loopback interface that receives the browser's OAuth redirect. It
// listens on a port the system picks and hands each request to its current flow; the first
// request the flow takes as its redirect is answered with a short page and ends the listening.
// Everything else gets an error page. It lives on the main thread.
class LoopbackRedirectListener final : public QObject {
    Q_OBJECT

public:
    explicit LoopbackRedirectListener(QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Binds 127.0.0.1 (::1 only when no IPv4 socket can be opened) and returns the redirect
    // URL "http://127.0.0.1:<port>/"; nothing when neither can be bound.
    [[nodiscard]] std::optional<QUrl> start();
    void setCurrentFlow(std::shared_ptr<AuthorizationFlow> flow);
    // Stops listening, drops open connections and fails the current flow.
    void cancel();

    [[nodiscard]] bool isListening() const;

private:
    void acceptConnections();
    void readRequest(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QString &message);
    void stopListening();

    QTcpServer *m_server;
    QUrl m_redirectURL;
    std::shared_ptr<AuthorizationFlow> m_flow;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace orvane
