/*
 * Describes a release tree as a signed JSON list of files and folders, and checks a tree against
 * such a list. verifyTree reads the manifest and its signature, verifies the raw bytes, decodes
 * them and then walks the tree, striking each entry off the list; an extra, changed or left-over
 * entry refuses the tree. describeTree uses the same walk to build the list from disk, and encode
 * writes it in the form decode reads.
 */
#include "Updater/ReleaseManifest.h"

#include "Platform/Crypto.h"
#include "Platform/Json.h"
#include "Platform/PosixIo.h"
#include "Updater/Ed25519Signature.h"
#include "Platform/OwnedDescriptor.h"
#include "Updater/UpdateFailure.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvane {

namespace {

// 16 MiB, or 16777216 bytes; it bounds what readSmallFile allocates, for the signature as well as
// the manifest.
constexpr qint64 kLargestManifest = 16 << 20;

UpdateFailure unreadable() {
    return UpdateFailure(QStringLiteral("couldn't read the update's signature"));
}

UpdateFailure notSigned() {
    return UpdateFailure(QStringLiteral("the update isn't signed by Velquor's developer"));
}

UpdateFailure unlisted(std::filesystem::file_type type) {
    return UpdateFailure(type == std::filesystem::file_type::directory ? QStringLiteral("the update holds an unlisted folder")
                                                                       : QStringLiteral("the update holds an unlisted file"));
}

// A regular file of the tree, never through a symbolic link; absent when it is not one.
std::optional<QByteArray> readSmallFile(const QString &path) {
    const OwnedDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The checks use the open descriptor, not the path, so they concern the very file that is
    // read.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestManifest)
        return std::nullopt;
    QByteArray contents(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < contents.size()) {
        const std::size_t count = posix::readSome(file.get(), contents.data() + filled,
                                                  std::size_t(contents.size() - filled), "cannot read the manifest");
        // The file became shorter after its size was taken; a partial manifest is treated as
        // absent. An empty file never enters the loop and gives empty contents, not an absent
        // value.
        if (count == 0)
            return std::nullopt;
        filled += qsizetype(count);
    }
    return contents;
}

struct FileFacts {
    qint64 size = 0;
    QString sha256;
    int mode = 0;
};

// Reads in pieces of 1 MiB, so a large file isn't held whole in memory. The size is the count of
// bytes hashed, which keeps size and digest about the same content.
FileFacts readFacts(const QString &path) {
    const OwnedDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read a release file");
    crypto::Sha256Hasher hasher;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 size = 0;
    while (const std::size_t count =
               posix::readSome(file.get(), buffer.data(), std::size_t(buffer.size()), "cannot read a release file")) {
        hasher.update(buffer.constData(), qsizetype(count));
        size += qint64(count);
    }
    // The mask keeps the set-id and sticky bits too. Since decode accepts no mode above 0777, a
    // file with such a bit can't match its entry in verifyTree.
    return {size, QString::fromLatin1(hasher.finish().toHex()), int(status.st_mode & 07777)};
}

// The permission bits of a folder, or -1 when the path is no folder (a link is not followed).
int folderMode(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return -1;
    return int(status.st_mode & 07777);
}

// Accepts paths such as "bin/app" and refuses "/bin/app", "bin//app", "bin/" and "../app", so that
// joining one to the tree's path stays below it.
bool isTreePath(const QString &path) {
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    for (const QStringView part : QStringView(path).split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

// The manifest can't hold its own digest, and the signature is made over the manifest, so neither
// can be listed. The whole relative path is compared: a file of the same name in a subfolder is an
// ordinary entry.
bool isManifestItself(const QString &relative) {
    return relative == QLatin1String(ReleaseManifest::kFileName) ||
           relative == QLatin1String(ReleaseManifest::kSignatureName);
}

// Every entry below `treePath` but the manifest and its signature, by "/"-separated relative
// path; `visit` gets the path and the entry's own status (a link is not followed).
template <typename Visit>
void walkTree(const QString &treePath, const Visit &visit) {
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(treePath).toStdString());
    // By default the iterator doesn't descend into linked folders, and it gives no particular
    // order. It throws filesystem_error, which is a std::system_error.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        const QString relative = QFile::decodeName(QByteArray::fromStdString(entry.path().lexically_relative(root).string()));
        if (!isManifestItself(relative))
            visit(relative, entry.symlink_status().type());
    }
}

} // namespace

// Accepts a document only if each path and mode could belong to a release tree, so verifyTree can
// join paths without further checks. JSON errors and bad values end in the same failure.
ReleaseManifest ReleaseManifest::decode(const QByteArray &document) {
    try {
        const JsonReader reader = JsonReader::parse(document);
        ReleaseManifest manifest{reader.string(QStringLiteral("version")), reader.string(QStringLiteral("build")), {}, {}};
        manifest.files = reader.list<File>(QStringLiteral("files"), [](const JsonReader &file) {
            return File{file.string(QStringLiteral("path")), file.integer(QStringLiteral("size")),
                        file.string(QStringLiteral("sha256")), int(file.integer(QStringLiteral("mode")))};
        });
        // Releases signed before folders were listed have no such key, and are refused with it.
        manifest.folders = reader.list<Folder>(QStringLiteral("folders"), [](const JsonReader &folder) {
            return Folder{folder.string(QStringLiteral("path")), int(folder.integer(QStringLiteral("mode")))};
        });
        for (const File &file : manifest.files) {
            if (!isTreePath(file.path) || isManifestItself(file.path) || file.size < 0 || file.mode < 0 ||
                file.mode > 0777)
                throw unreadable();
        }
        // The top folder is listed as ".", which isTreePath would refuse, hence the exception for
        // it below. It is required because verifyTree compares the mode of the tree itself.
        bool listsTheTree = false;
        for (const Folder &folder : manifest.folders) {
            listsTheTree = listsTheTree || folder.path == u".";
            if ((folder.path != u"." && !isTreePath(folder.path)) || folder.mode < 0 || folder.mode > 0777)
                throw unreadable();
        }
        if (!listsTheTree)
            throw unreadable();
        return manifest;
    } catch (const JsonError &) {
        throw unreadable();
    }
}

// The signature covers bytes, not meaning: the output must be stored exactly as signed, since
// other spacing or key order would no longer verify.
QByteArray ReleaseManifest::encode() const {
    QJsonArray fileList;
    for (const File &file : files)
        fileList.append(QJsonObject{{QStringLiteral("path"), file.path},
                                    {QStringLiteral("size"), file.size},
                                    {QStringLiteral("sha256"), file.sha256},
                                    {QStringLiteral("mode"), file.mode}});
    QJsonArray folderList;
    for (const Folder &folder : folders)
        folderList.append(QJsonObject{{QStringLiteral("path"), folder.path}, {QStringLiteral("mode"), folder.mode}});
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                     {QStringLiteral("build"), build},
                                     {QStringLiteral("files"), fileList},
                                     {QStringLiteral("folders"), folderList}})
        .toJson(QJsonDocument::Indented);
}

ReleaseManifest ReleaseManifest::verifyTree(const QString &treePath, const QByteArray &publicKey) {
    const auto document = readSmallFile(treePath + u'/' + QLatin1String(kFileName));
    const auto signature = readSmallFile(treePath + u'/' + QLatin1String(kSignatureName));
    if (!document || !signature)
        throw unreadable();
    // Comes before decode, so the JSON is parsed only once its signature has been verified.
    if (!verifyEd25519(publicKey, *document, *signature))
        throw notSigned();
    const ReleaseManifest manifest = decode(*document);
    // The values point into manifest.files, so that list must not change while the hash is in use.
    // For a path listed twice the later entry counts.
    QHash<QString, const File *> listedFiles;
    for (const File &file : manifest.files)
        listedFiles.insert(file.path, &file);
    QHash<QString, int> listedFolders;
    for (const Folder &folder : manifest.folders)
        listedFolders.insert(folder.path, folder.mode);
    // A folder others may write lets them change the tree after it was checked.
    if (folderMode(treePath) != listedFolders.take(QStringLiteral(".")))
        throw notSigned();
    try {
        walkTree(treePath, [&](const QString &relative, std::filesystem::file_type type) {
            if (type == std::filesystem::file_type::directory) {
                const auto folder = listedFolders.constFind(relative);
                if (folder == listedFolders.constEnd())
                    throw unlisted(type);
                if (folderMode(treePath + u'/' + relative) != *folder)
                    throw notSigned();
                // Struck off once matched, so that what remains after the walk is what the disk
                // lacks.
                listedFolders.erase(folder);
                return;
            }
            const File *file = listedFiles.take(relative);
            if (!file)
                throw unlisted(type);
            // A link or device under a listed name stops here, before readFacts would open it.
            if (type != std::filesystem::file_type::regular)
                throw notSigned();
            const FileFacts facts = readFacts(treePath + u'/' + relative);
            if (facts.size != file->size || facts.mode != file->mode || facts.sha256 != file->sha256.toLower())
                throw notSigned();
        });
    } catch (const std::system_error &) {
        // A file that can't be read or vanishes during the walk can't be confirmed, so it counts
        // as a mismatch.
        throw notSigned();
    }
    // Catches listed entries that the walk didn't meet, such as a deleted file.
    if (!listedFiles.isEmpty() || !listedFolders.isEmpty())
        throw notSigned();
    return manifest;
}

// Reports problems as std::system_error, not UpdateFailure.
ReleaseManifest ReleaseManifest::describeTree(const QString &treePath, QString version, QString build) {
    ReleaseManifest manifest{std::move(version), std::move(build), {}, {}};
    const auto addFolder = [&](const QString &relative) {
        const int mode = folderMode(treePath + u'/' + relative);
        if (mode < 0)
            throw std::system_error(std::make_error_code(std::errc::not_a_directory), "a release tree is a folder");
        // Masked to the range decode accepts. A set-id or sticky bit on disk is therefore not
        // recorded, and verifyTree refuses the tree while the bit is still set.
        manifest.folders.append({relative, mode & 0777});
    };
    addFolder(QStringLiteral("."));
    walkTree(treePath, [&](const QString &relative, std::filesystem::file_type type) {
        if (type == std::filesystem::file_type::directory) {
            addFolder(relative);
            return;
        }
        if (type != std::filesystem::file_type::regular)
            throw std::system_error(std::make_error_code(std::errc::not_supported), "a release holds only files and folders");
        const FileFacts facts = readFacts(treePath + u'/' + relative);
        manifest.files.append({relative, facts.size, facts.sha256, facts.mode & 0777});
    });
    // The walk's order can differ between file systems; sorting by path gives equal trees the same
    // lists.
    std::sort(manifest.files.begin(), manifest.files.end(),
              [](const File &a, const File &b) { return a.path < b.path; });
    std::sort(manifest.folders.begin(), manifest.folders.end(),
              [](const Folder &a, const Folder &b) { return a.path < b.path; });
    return manifest;
}

} // namespace orvane
