/*
 * Makes and uses an Ed25519 key to sign what the update server publishes, and packs the release
 * tree that clients unpack. signTree() writes the manifest and its signature into the tree, so it
 * has to run before packTree(), which archives the tree as it finds it. The feed comes last,
 * because it carries the digest and size of the finished archive, and sign() is then applied to
 * the feed's exact bytes. Failures of OpenSSL, libarchive or a file surface as std::runtime_error.
 */
#include "Updater/Signing/ReleaseSigner.h"

#include "Platform/OpenSslPointer_p.h"
#include "Updater/ReleaseArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <sys/stat.h>

namespace orvane {

// Declared but not defined in the header, which keeps OpenSSL's types out of the code that
// includes it.
struct ReleaseSigner::Key {
    crypto::OpenSslPointer<EVP_PKEY, EVP_PKEY_free> key;
};

ReleaseSigner::ReleaseSigner() : m_key(std::make_unique<Key>()) {
    m_key->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!m_key->key)
        throw std::runtime_error("couldn't make an Ed25519 key");
}

ReleaseSigner::ReleaseSigner(std::unique_ptr<Key> key) : m_key(std::move(key)) {}
// The destructor and the moves are defined here because std::unique_ptr needs the complete Key to
// delete it. A moved-from signer holds no Key, so it must not sign or export.
ReleaseSigner::~ReleaseSigner() = default;
ReleaseSigner::ReleaseSigner(ReleaseSigner &&) noexcept = default;
ReleaseSigner &ReleaseSigner::operator=(ReleaseSigner &&) noexcept = default;

ReleaseSigner ReleaseSigner::fromPemFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("couldn't read the key file");
    const QByteArray pem = file.readAll();
    // The BIO reads the bytes of `pem` in place without copying them, so `pem` has to outlive it.
    const crypto::OpenSslPointer<BIO, BIO_free> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    auto key = std::make_unique<Key>();
    key->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A PEM file may hold a valid key of another kind, such as RSA, so the type is tested as well
    // as the parse.
    if (!key->key || EVP_PKEY_get_id(key->key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("the key file holds no Ed25519 private key");
    return ReleaseSigner(std::move(key));
}

QByteArray ReleaseSigner::publicKey() const {
    QByteArray raw(32, Qt::Uninitialized);
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(m_key->key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1)
        throw std::runtime_error("couldn't read the public key");
    return raw;
}

// The null cipher leaves the PEM unencrypted, so whoever stores it must restrict access to it, as
// keygen does with mode 0600.
QByteArray ReleaseSigner::privateKeyPem() const {
    const crypto::OpenSslPointer<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
    if (PEM_write_bio_PrivateKey(bio.get(), m_key->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("couldn't write the key");
    char *data = nullptr;
    // `data` points into the BIO's own memory, so the bytes are copied into the result before the
    // BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray ReleaseSigner::sign(const QByteArray &message) const {
    const crypto::OpenSslPointer<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    // Ed25519 hashes internally, hence the null digest, and OpenSSL signs it only in one call over
    // the whole message, not in pieces.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key->key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1)
        throw std::runtime_error("couldn't sign");
    return signature;
}

ReleaseManifest ReleaseSigner::signTree(const QString &treePath, const QString &version, const QString &build) const {
    // The tree is described before either file is written, and the document is encoded once so
    // that the signature covers the same bytes that land on disk.
    const ReleaseManifest manifest = ReleaseManifest::describeTree(treePath, version, build);
    const QByteArray document = manifest.encode();
    for (const auto &[name, contents] : {std::pair{ReleaseManifest::kFileName, document},
                                         std::pair{ReleaseManifest::kSignatureName, sign(document)}}) {
        QFile file(QDir(treePath).filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            throw std::runtime_error("couldn't write the manifest");
    }
    return manifest;
}

void ReleaseSigner::packTree(const QString &treePath, const QString &archivePath) {
    // The deleter frees the writer on each throw below as well as at the normal end.
    const std::unique_ptr<archive, int (*)(archive *)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        throw std::runtime_error("couldn't create the archive");
    const QDir root(treePath);
    QStringList paths{treePath};
    // QDir::System also lists broken links and devices, so the lstat() test below meets them and
    // throws instead of leaving them out unnoticed.
    QDirIterator walk(treePath, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths.append(walk.next());
    // The tree itself stays first. Sorting makes the order independent of the file system and puts
    // a folder before its contents, as "bin" sorts before "bin/velquor".
    std::sort(paths.begin() + 1, paths.end());
    for (const QString &path : paths) {
        struct stat status {};
        // lstat() does not follow links, so a link is refused rather than packed as the file it
        // points to.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
            throw std::runtime_error("a release holds only files and folders");
        const QString relative = root.relativeFilePath(path);
        // The tree itself has the relative path "." and becomes the bare top folder; "bin/velquor"
        // becomes that name followed by "/bin/velquor".
        const QString name = QLatin1String(kReleaseTreeName) + (relative == u"." ? QString() : u'/' + relative);
        const std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), S_ISDIR(status.st_mode) ? AE_IFDIR : AE_IFREG);
        // Keeps the permission bits alone: a mode of 0104755 is stored as 0755.
        archive_entry_set_perm(entry.get(), status.st_mode & 0777);
        // The tar header comes before the data and states its length, so the size must be set
        // before the header is written.
        archive_entry_set_size(entry.get(), S_ISREG(status.st_mode) ? status.st_size : 0);
        archive_entry_set_mtime(entry.get(), status.st_mtime, 0);
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error("couldn't write the archive");
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("couldn't read a release file");
            while (!file.atEnd()) {
                // Reads at most 1 MiB at a time, so a large file is never held in memory whole.
                const QByteArray chunk = file.read(1 << 20);
                if (archive_write_data(writer.get(), chunk.constData(), size_t(chunk.size())) != chunk.size())
                    throw std::runtime_error("couldn't write the archive");
            }
        }
    }
    // Closing writes the end of the tar and of the gzip stream, so an error such as a full disk
    // may show only here.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw std::runtime_error("couldn't finish the archive");
}

QByteArray ReleaseSigner::feed(const QString &version, qint64 build, const QUrl &url, const QString &sha256,
                               qint64 size) {
    // The keys and kinds match what UpdateRelease::decode() reads: "build" and "size" are numbers,
    // not strings.
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                     {QStringLiteral("build"), build},
                                     {QStringLiteral("url"), url.toString()},
                                     {QStringLiteral("sha256"), sha256},
                                     {QStringLiteral("size"), size}})
        .toJson(QJsonDocument::Compact);
}

} // namespace orvane
