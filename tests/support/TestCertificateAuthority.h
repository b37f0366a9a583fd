#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

namespace orvane {

// A certificate authority made at test time (EC P-256 keys), so TLS is checked for real against
// a root that exists only inside the test process.
class TestCertificateAuthority final {
public:
    struct Leaf {
        QSslCertificate certificate;
        QSslKey privateKey;
    };

    // A new, independent authority; use shared() unless a test needs one nobody trusts.
    TestCertificateAuthority();

    // The process's authority, made on first use; the one test clients trust.
    [[nodiscard]] static const TestCertificateAuthority &shared();

    [[nodiscard]] const QSslCertificate &certificate() const { return m_certificate; }

    // A server certificate signed by this authority whose subject alternative names are the
    // given DNS names and IP addresses, valid from an hour ago for thirty days.
    [[nodiscard]] Leaf issue(const QStringList &dnsNames, const QList<QHostAddress> &addresses = {}) const;

private:
    QSslCertificate m_certificate;
    QByteArray m_privateKeyPem;
};

} // namespace orvane
