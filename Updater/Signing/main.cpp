// velquor-release: makes what the update server publishes, from a release tree and the maker's key.
//
//   velquor-release keygen <key.pem>
//       writes a new Ed25519 private key (0600) and prints the public key a release build
//       compiles in (-DVELQUOR_UPDATE_PUBLIC_KEY=...).
//   velquor-release sign <key.pem> <tree> <version> <build> <archive URL> <output folder>
//       signs the tree (an installed build: bin/velquor and what lies beside it), packs it as
//       <output>/velquor-<version>.tar.gz and writes the feed <output>/latest.json and its
//       signature latest.json.sig; publish the three under /velquor/ on the update host.
#include "Updater/Signing/ReleaseSigner.h"

#include "Platform/Crypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <sys/stat.h>

#include <exception>

namespace {

void writeFile(const QString &path, const QByteArray &contents, QFileDevice::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !file.setPermissions(permissions) ||
        file.write(contents) != contents.size())
        throw std::runtime_error(("couldn't write " + path).toStdString());
}

QByteArray fileDigest(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("couldn't read the archive");
    orvane::crypto::Sha256Hasher hasher;
    while (!file.atEnd())
        hasher.update(file.read(1 << 20));
    return hasher.finish().toHex();
}

int usage() {
    QTextStream(stderr) << "usage: velquor-release keygen <key.pem>\n"
                           "       velquor-release sign <key.pem> <tree> <version> <build> <archive URL> <output>\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    try {
        if (arguments.size() == 2 && arguments[0] == QStringLiteral("keygen")) {
            const orvane::ReleaseSigner signer;
            writeFile(arguments[1], signer.privateKeyPem(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            out << signer.publicKey().toHex() << '\n';
            return 0;
        }
        if (arguments.size() == 7 && arguments[0] == QStringLiteral("sign")) {
            const auto &[keyPath, tree, version, build, url, output] =
                std::tuple(arguments[1], arguments[2], arguments[3], arguments[4], QUrl(arguments[5]), arguments[6]);
            const orvane::ReleaseSigner signer = orvane::ReleaseSigner::fromPemFile(keyPath);
            signer.signTree(tree, version, build);
            const QString archive = output + QStringLiteral("/velquor-") + version + QStringLiteral(".tar.gz");
            orvane::ReleaseSigner::packTree(tree, archive);
            const QByteArray feed = orvane::ReleaseSigner::feed(version, build.toLongLong(), url,
                                                                QString::fromLatin1(fileDigest(archive)),
                                                                QFile(archive).size());
            const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther;
            writeFile(output + QStringLiteral("/latest.json"), feed, readable);
            writeFile(output + QStringLiteral("/latest.json.sig"), signer.sign(feed), readable);
            out << archive << '\n';
            return 0;
        }
    } catch (const std::exception &error) {
        QTextStream(stderr) << "velquor-release: " << error.what() << '\n';
        return 1;
    }
    return usage();
}
