#pragma once

#include "TestCertificateAuthority.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>

namespace orvane {

class HttpsTestServer;

// A network manager for clients under test. An https request for a routed host name goes to
// its local test server on 127.0.0.1 while TLS still checks the certificate against the original
// host name and the Host header keeps it; every connection trusts only the given authority, never
// the system's roots. Any other request (another host, plain http) fails with HostNotFoundError
// without touching a socket.
class TestNetwork final : public QNetworkAccessManager {
public:
    explicit TestNetwork(const TestCertificateAuthority &authority = TestCertificateAuthority::shared(),
                         QObject *parent = nullptr);
    // Trusting an authority of another process, known by its certificate alone.
    explicit TestNetwork(const QSslCertificate &authority, QObject *parent = nullptr);

    // Routes every host name of `server` to it.
    void route(const HttpsTestServer &server);
    void route(const QString &hostName, quint16 port);
    // Later requests for the host fail as if it could not be found, before any byte is sent.
    void unroute(const QString &hostName);
    // While set, each request counts as work the event loop is still owed until its reply has
    // finished, so a virtual clock that advances by itself stands still meanwhile, as real time
    // barely moves: a server that judges the time stamped on a request sees the client's.
    void setHoldsVirtualTime(bool holds) { m_holdsVirtualTime = holds; }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QHash<QString, quint16> m_ports;
    QSslConfiguration m_sslConfiguration;
    bool m_holdsVirtualTime = false;
};

} // namespace orvane
