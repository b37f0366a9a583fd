/*
 * Streams a release archive to disk with libarchive, a reader and a disk writer working entry by
 * entry. Each header is checked, its mode masked and its path moved under the destination before
 * the writer sees it; then the data is copied block by block. Any failure ends in the same
 * exception, and entries unpacked before it stay on disk.
 */
#include "Updater/ReleaseArchive.h"

#include "Updater/UpdateFailure.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <sys/stat.h>

namespace orvane {

namespace {

struct ReaderFree {
    void operator()(archive *reader) const { archive_read_free(reader); }
};
struct WriterFree {
    void operator()(archive *writer) const { archive_write_free(writer); }
};

[[noreturn]] void refuse() {
    throw UpdateFailure(QStringLiteral("couldn't unpack the update"));
}

// "velquor" or a name below it, each part a plain name.
bool isReleaseName(QString name, bool folder) {
    // Tar folder names usually end in a slash: "velquor/bin/" becomes "velquor/bin". A file named
    // that way keeps an empty last part and is refused.
    if (folder && name.endsWith(u'/'))
        name.chop(1);
    // Splitting an empty name still gives one empty part, so first() is valid.
    const QList<QStringView> parts = QStringView(name).split(u'/');
    if (parts.first() != QLatin1String(kReleaseTreeName))
        return false;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

void copyData(archive *reader, archive *writer) {
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        // Anything but ARCHIVE_OK counts as failure, libarchive's warnings included. The offset is
        // passed on because sparse files may skip ranges.
        if (status != ARCHIVE_OK || archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            refuse();
    }
}

} // namespace

void unpackRelease(const QString &archivePath, const QString &destination) {
    const std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    const std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        refuse();
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Names are checked below and then placed under `destination`, an absolute path.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        refuse();
    archive_entry *entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            refuse();
        const mode_t type = archive_entry_filetype(entry);
        const char *name = archive_entry_pathname(entry);
        // A hard link can carry the type of a regular file, so the type alone doesn't rule links
        // out.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
            !name || !isReleaseName(QString::fromUtf8(name), type == AE_IFDIR))
            refuse();
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        const QByteArray target = QFile::encodeName(destination) + '/' + QByteArray(name);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            refuse();
        if (type == AE_IFREG)
            copyData(reader.get(), writer.get());
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            refuse();
    }
    // The writer puts off some folder permissions until it closes, so the result matters here and
    // can't be left to the deleter.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        refuse();
}

} // namespace orvane
