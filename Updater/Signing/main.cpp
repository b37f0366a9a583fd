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
#include "Platform/OwnedDescriptor.h"
#include "Platform/PosixIo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// A new file with `mode` from the moment it exists: a private key is never readable by others,
// not even before its first byte. Never over an existing file or through a link; a file left
// half written is removed.
void writeFile(const QString &path, const QByteArray &contents, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    const std::string failure = ("couldn't write " + path).toStdString();
    const orvane::OwnedDescriptor file(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0)
        throw std::system_error(errno, std::generic_category(), failure);
    try {
        orvane::posix::writeAll(file.get(), contents.constData(), std::size_t(contents.size()), failure.c_str());
        if (::fsync(file.get()) != 0)
            throw std::system_error(errno, std::generic_category(), failure);
    } catch (...) {
        ::unlink(name.constData());
        throw;
    }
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
            writeFile(arguments[1], signer.privateKeyPem(), 0600);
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
            writeFile(output + QStringLiteral("/latest.json"), feed, 0644);
            writeFile(output + QStringLiteral("/latest.json.sig"), signer.sign(feed), 0644);
            out << archive << '\n';
            return 0;
        }
    } catch (const std::exception &error) {
        QTextStream(stderr) << "velquor-release: " << error.what() << '\n';
        return 1;
    }
    return usage();
}
