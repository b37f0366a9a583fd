/*
 * Sends https requests for routed host names to a local port and answers the others with a reply
 * that fails. createRequest() looks the host up in the table that route() fills, rewrites the URL
 * and carries the original name in the Host header and the TLS check. Both kinds of reply pass
 * through holdingVirtualTime(), which can mark them as pending activity until they end.
 */
#include "TestNetwork.h"

#include "HttpsTestServer.h"

#include "Platform/AsyncResume.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <utility>

namespace orvane {

namespace {

// The answer to a request that has nowhere to go: it fails from the event loop, like a lookup
// of an unknown host would.
class UnroutedReply final : public QNetworkReply {
public:
    UnroutedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent) {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly);
        // Queued, so the caller can connect to the reply's signals before it fails; if the reply
        // is deleted first, the call is dropped with it.
        QMetaObject::invokeMethod(
            this, [this] { fail(HostNotFoundError, QStringLiteral("The test network has no route to this host.")); },
            Qt::QueuedConnection);
    }

    void abort() override { fail(OperationCanceledError, QStringLiteral("Operation canceled")); }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    void fail(NetworkError error, const QString &message) {
        // After an abort() the queued failure still arrives, and stops here so that the signals go
        // out once.
        if (isFinished())
            return;
        setError(error, message);
        setFinished(true);
        emit errorOccurred(error);
        emit finished();
    }
};

QNetworkReply *holdingVirtualTime(QNetworkReply *reply, bool holds) {
    if (!holds)
        return reply;
    detail::beginActivity();
    // A reply normally finishes and is later destroyed, but it may be deleted unfinished. Both
    // signals lead to `end`, and the shared flag lets only the first one count, keeping begin and
    // end paired.
    const auto ended = std::make_shared<bool>(false);
    const auto end = [ended] {
        if (!std::exchange(*ended, true))
            detail::endActivity();
    };
    QObject::connect(reply, &QNetworkReply::finished, end);
    QObject::connect(reply, &QObject::destroyed, end);
    return reply;
}

} // namespace

TestNetwork::TestNetwork(const TestCertificateAuthority &authority, QObject *parent)
    : TestNetwork(authority.certificate(), parent) {}

TestNetwork::TestNetwork(const QSslCertificate &authority, QObject *parent)
    : QNetworkAccessManager(parent), m_sslConfiguration(QSslConfiguration::defaultConfiguration()) {
    m_sslConfiguration.setCaCertificates({authority});
}

void TestNetwork::route(const HttpsTestServer &server) {
    for (const QString &hostName : server.hostNames())
        route(hostName, server.port());
}

void TestNetwork::route(const QString &hostName, quint16 port) {
    // QUrl gives host names in lower case, so a key in mixed case would never be found.
    m_ports.insert(hostName.toLower(), port);
}

void TestNetwork::unroute(const QString &hostName) {
    m_ports.remove(hostName.toLower());
}

QNetworkReply *TestNetwork::createRequest(Operation operation, const QNetworkRequest &request,
                                          QIODevice *outgoingData) {
    const QUrl original = request.url();
    const auto port = m_ports.constFind(original.host());
    if (original.scheme() != QLatin1String("https") || port == m_ports.constEnd())
        return holdingVirtualTime(new UnroutedReply(operation, request, this), m_holdsVirtualTime);

    QUrl local = original;
    local.setHost(QStringLiteral("127.0.0.1"));
    local.setPort(*port);
    QNetworkRequest routed = request;
    routed.setUrl(local);
    // The encoded form is plain ASCII even for international names, so toLatin1() loses nothing. A
    // URL on a.test:8443 gives "a.test:8443"; with port 443 or none it gives "a.test".
    QByteArray host = original.host(QUrl::FullyEncoded).toLatin1();
    if (original.port() != -1 && original.port() != 443)
        host += ':' + QByteArray::number(original.port());
    routed.setRawHeader("Host", host);
    routed.setPeerVerifyName(original.host());
    // This replaces any TLS configuration the caller put on the request.
    routed.setSslConfiguration(m_sslConfiguration);
    return holdingVirtualTime(QNetworkAccessManager::createRequest(operation, routed, outgoingData),
                              m_holdsVirtualTime);
}

} // namespace orvane
