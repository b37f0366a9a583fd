/*
 * Puts a recording layer over SQLite's default file layer to work out which files a power loss
 * could leave in one folder. Calls go on to the real files, while writes, truncations, creations
 * and deletions in the folder are also noted as pending. A file sync settles that file's content
 * and a folder sync settles the names; cut() combines what is settled with none, all or a random
 * part of the rest. The open files, the SQLite callbacks and the object share one State, so
 * connections have to be closed before the object is destroyed.
 */
#include "support/PowerLossVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::testing {

namespace {

// The unit in which a torn write lands: a sector's part of the write arrives whole or not at all.
constexpr qint64 kSectorBytes = 512;

// A write or a truncation not yet synced.
struct Change {
    qint64 offset = 0;
    QByteArray bytes;
    // When set, the change is a truncation, and offset and bytes are not used.
    std::optional<qint64> truncatedTo;
};

// One file's data, which outlives its name when the file is deleted or replaced.
struct Inode {
    // The content as of the last successful sync. The changes in `pending` come on top of it, in
    // the order they were made.
    QByteArray synced;
    std::vector<Change> pending;
};

// A folder entry made or removed since the folder's last sync; a null inode is a removal.
struct EntryChange {
    QString name;
    std::shared_ptr<Inode> inode;
};

void writeAt(QByteArray &bytes, qint64 offset, const char *data, qint64 size)
{
    // A write past the end fills the gap with zeros: 10 bytes at offset 600 of a 512-byte file
    // give 610 bytes, with zeros from 512 to 599.
    if (bytes.size() < offset + size) {
        bytes.resize(offset + size, '\0');
    }
    std::memcpy(bytes.data() + offset, data, std::size_t(size));
}

void apply(QByteArray &bytes, const Change &change)
{
    if (change.truncatedTo) {
        bytes.resize(*change.truncatedTo, '\0');
    } else {
        writeAt(bytes, change.offset, change.bytes.constData(), change.bytes.size());
    }
}

// The write with only some of its sectors on the disk.
void applyTorn(QByteArray &bytes, const Change &change, std::mt19937 &random)
{
    qint64 position = change.offset;
    const qint64 end = change.offset + change.bytes.size();
    while (position < end) {
        // Pieces end at sector borders of the file, not of the write. 100 bytes at offset 1000
        // split into 1000 to 1024 and 1024 to 1100, and each piece has its own even chance of
        // landing.
        const qint64 sectorEnd = std::min(end, (position / kSectorBytes + 1) * kSectorBytes);
        if (random() % 2 == 0) {
            writeAt(bytes, position, change.bytes.constData() + (position - change.offset), sectorEnd - position);
        }
        position = sectorEnd;
    }
}

// Works on a copy of the synced bytes, so the inode stays as it is and can be cut again.
QByteArray contentAfterCut(const Inode &inode, PowerLossVfs::Landing landing, std::mt19937 &random)
{
    QByteArray bytes = inode.synced;
    for (const Change &change : inode.pending) {
        switch (landing) {
        case PowerLossVfs::Landing::none:
            break;
        case PowerLossVfs::Landing::all:
            apply(bytes, change);
            break;
        case PowerLossVfs::Landing::random:
            // Each change is lost, landed or torn independently of the others, so a later write
            // may be there while an earlier one is missing, as when a disk reorders writes between
            // syncs. A truncation has no sectors to tear and lands whole in the third case.
            switch (random() % 3) {
            case 0:
                break;
            case 1:
                apply(bytes, change);
                break;
            default:
                if (change.truncatedTo) {
                    apply(bytes, change);
                } else {
                    applyTorn(bytes, change, random);
                }
            }
        }
    }
    return bytes;
}

} // namespace

struct PowerLossVfs::State {
    QString folder;
    sqlite3_vfs *inner = nullptr;
    sqlite3_vfs vfs{};
    sqlite3_syscall_ptr innerOpenDirectory = nullptr;
    // Points to the owner's member, so a callback assigned after construction is seen at the next
    // sync.
    std::function<void()> *beforeSync = nullptr;

    // Guards the entries, their changes, the sync count and the content of the inodes. It is not
    // recursive, and folderSynced takes it from inside the inner layer's calls, so it must not be
    // held while those that may sync a folder run.
    mutable std::mutex mutex;
    // The names as of the last folder sync, against `entries`, the names as they are now. A
    // replaced or deleted file's inode stays alive here, so that a cut can bring the old file
    // back.
    std::map<QString, std::shared_ptr<Inode>> syncedEntries;
    std::map<QString, std::shared_ptr<Inode>> entries;
    std::vector<EntryChange> entryChanges;
    int syncs = 0;

    // The name within the folder, or nothing for a file elsewhere.
    [[nodiscard]] std::optional<QString> trackedName(const char *path) const
    {
        if (!path) {
            return std::nullopt;
        }
        // Files directly in the folder count, those in its subfolders do not. Paths are compared
        // as cleaned text, without following symbolic links.
        const QFileInfo info(QFile::decodeName(path));
        if (QDir::cleanPath(info.absolutePath()) != folder) {
            return std::nullopt;
        }
        return info.fileName();
    }

    // Settles names alone: a file whose entry is now lasting can still have pending content.
    void folderSynced()
    {
        const std::lock_guard lock(mutex);
        syncedEntries = entries;
        entryChanges.clear();
    }
};

namespace {

// The one layer in place: SQLite's own folder sync reaches it through a plain function.
std::atomic<PowerLossVfs::State *> activeState{nullptr};

// SQLite allocates this struct and the inner layer's file as one block. `base` must stay the first
// member, because SQLite's sqlite3_file pointer is cast straight to a TrackedFile. `inode` is null
// for files outside the folder.
struct TrackedFile {
    sqlite3_file base;
    PowerLossVfs::State *state;
    std::shared_ptr<Inode> inode;

    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(this) + realOffset()); }
    // Rounds the size up to a multiple of 16 to keep the inner file aligned; a size of 40 would
    // give 48.
    static constexpr std::size_t realOffset() { return (sizeof(TrackedFile) + 15) & ~std::size_t(15); }
};

TrackedFile *tracked(sqlite3_file *file)
{
    return reinterpret_cast<TrackedFile *>(file);
}

int fileClose(sqlite3_file *file)
{
    TrackedFile *self = tracked(file);
    const int rc = self->real()->pMethods->xClose(self->real());
    // SQLite releases the block as raw memory, so the destructor has to be called by hand to let
    // go of the inode.
    self->~TrackedFile();
    return rc;
}

// Reads come from the real file, so SQLite sees its own unsynced writes, as it would through the
// system's cache.
int fileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xRead(real, buffer, amount, offset);
}

int fileWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    TrackedFile *self = tracked(file);
    const int rc = self->real()->pMethods->xWrite(self->real(), buffer, amount, offset);
    if (rc == SQLITE_OK && self->inode) {
        const std::lock_guard lock(self->state->mutex);
        // The bytes are copied because the buffer belongs to SQLite and may be reused after the
        // call. A failed write is not recorded.
        self->inode->pending.push_back({offset, QByteArray(static_cast<const char *>(buffer), amount), std::nullopt});
    }
    return rc;
}

int fileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    TrackedFile *self = tracked(file);
    const int rc = self->real()->pMethods->xTruncate(self->real(), size);
    if (rc == SQLITE_OK && self->inode) {
        const std::lock_guard lock(self->state->mutex);
        self->inode->pending.push_back({0, {}, size});
    }
    return rc;
}

int fileSync(sqlite3_file *file, int flags)
{
    TrackedFile *self = tracked(file);
    // Runs while this file's changes are still pending, so a cut taken in the callback shows the
    // moment before the sync. No lock is held, which lets the callback call cut().
    if (self->inode && *self->state->beforeSync) {
        (*self->state->beforeSync)();
    }
    // Called without the lock: the first sync of a new journal can also sync the folder, which
    // comes back through openDirectory to folderSynced.
    const int rc = self->real()->pMethods->xSync(self->real(), flags);
    if (rc != SQLITE_OK || !self->inode) {
        return rc;
    }
    const std::lock_guard lock(self->state->mutex);
    // Reached after a successful sync; when it fails, the changes stay pending and the count does
    // not move.
    for (const Change &change : self->inode->pending) {
        apply(self->inode->synced, change);
    }
    self->inode->pending.clear();
    ++self->state->syncs;
    return rc;
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xFileSize(real, size);
}

int fileLock(sqlite3_file *file, int level)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xLock(real, level);
}

int fileUnlock(sqlite3_file *file, int level)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xUnlock(real, level);
}

int fileCheckReservedLock(sqlite3_file *file, int *result)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xCheckReservedLock(real, result);
}

int fileControl(sqlite3_file *file, int operation, void *argument)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xFileControl(real, operation, argument);
}

int fileSectorSize(sqlite3_file *file)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xSectorSize(real);
}

// SQLite chooses some of its journal and sync steps by these flags, so the inner file's own answer
// is passed on.
int fileDeviceCharacteristics(sqlite3_file *file)
{
    sqlite3_file *real = tracked(file)->real();
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory and no memory mapping, so a write-ahead log or mapped I/O, which
// this layer would not see, cannot be switched on beneath it.
const sqlite3_io_methods trackedMethods = {
    1,         fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
    fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics,
    nullptr,   nullptr,   nullptr,  nullptr,   nullptr,      nullptr,
};

PowerLossVfs::State *stateOf(sqlite3_vfs *vfs)
{
    return static_cast<PowerLossVfs::State *>(vfs->pAppData);
}

QByteArray readWhole(sqlite3_file *file)
{
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
        throw std::runtime_error("cannot size a tracked file");
    }
    QByteArray bytes(qsizetype(size), '\0');
    // An empty file skips the read. A short read is an error in SQLite's terms and throws here
    // too.
    if (size > 0 && file->pMethods->xRead(file, bytes.data(), int(size), 0) != SQLITE_OK) {
        throw std::runtime_error("cannot read a tracked file");
    }
    return bytes;
}

int vfsOpen(sqlite3_vfs *vfs, const char *path, sqlite3_file *file, int flags, int *outFlags)
{
    PowerLossVfs::State *state = stateOf(vfs);
    // The block arrives as raw memory, so the struct is constructed in place before its members
    // are used.
    auto *self = new (file) TrackedFile{{nullptr}, state, nullptr};
    const std::optional<QString> name = state->trackedName(path);
    // Asked before the open, which may itself create the file and make a new one look old.
    const bool existed = name && QFileInfo::exists(QFile::decodeName(path));
    const int rc = state->inner->xOpen(state->inner, path, self->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        self->~TrackedFile();
        // SQLite calls xClose after a failed open if pMethods is set, and here the struct is
        // already destroyed.
        file->pMethods = nullptr;
        return rc;
    }
    file->pMethods = &trackedMethods;
    if (!name) {
        return rc;
    }
    const std::lock_guard lock(state->mutex);
    const auto found = state->entries.find(*name);
    if (found != state->entries.end()) {
        // A second open of the same name shares the inode, so changes through either handle end up
        // in one list.
        self->inode = found->second;
    } else if (existed) {
        // A file the layer never saw change: whatever is in it is on the disk.
        self->inode = std::make_shared<Inode>(Inode{readWhole(self->real()), {}});
        state->entries[*name] = self->inode;
        state->syncedEntries[*name] = self->inode;
    } else {
        // A new file has no synced content, and its name is pending as well: until the folder is
        // synced, a cut can lose the whole file even if its content was synced.
        self->inode = std::make_shared<Inode>();
        state->entries[*name] = self->inode;
        state->entryChanges.push_back({*name, self->inode});
    }
    return rc;
}

int vfsDelete(sqlite3_vfs *vfs, const char *path, int syncFolder)
{
    PowerLossVfs::State *state = stateOf(vfs);
    // Recorded first: a folder sync inside the deletion makes it lasting.
    if (const std::optional<QString> name = state->trackedName(path)) {
        // The lock ends with this block, before the inner deletion, whose folder sync would take
        // it again. Handles still open keep the erased inode.
        const std::lock_guard lock(state->mutex);
        state->entries.erase(*name);
        state->entryChanges.push_back({*name, nullptr});
    }
    return state->inner->xDelete(state->inner, path, syncFolder);
}

int vfsAccess(sqlite3_vfs *vfs, const char *path, int flags, int *result)
{
    // The inner layer gets its own vfs here and in the functions below, since the outer one
    // carries this layer's State in pAppData.
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xAccess(inner, path, flags, result);
}

int vfsFullPathname(sqlite3_vfs *vfs, const char *path, int size, char *out)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xFullPathname(inner, path, size, out);
}

void *vfsDlOpen(sqlite3_vfs *vfs, const char *path)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xDlOpen(inner, path);
}

void vfsDlError(sqlite3_vfs *vfs, int size, char *out)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    inner->xDlError(inner, size, out);
}

void (*vfsDlSym(sqlite3_vfs *vfs, void *library, const char *symbol))()
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xDlSym(inner, library, symbol);
}

void vfsDlClose(sqlite3_vfs *vfs, void *library)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    inner->xDlClose(inner, library);
}

int vfsRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xRandomness(inner, size, out);
}

int vfsSleep(sqlite3_vfs *vfs, int microseconds)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xSleep(inner, microseconds);
}

int vfsCurrentTime(sqlite3_vfs *vfs, double *now)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xCurrentTime(inner, now);
}

int vfsGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    return inner->xGetLastError ? inner->xGetLastError(inner, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *now)
{
    sqlite3_vfs *inner = stateOf(vfs)->inner;
    // Present because the constructor refuses an inner layer below version 3; this member came
    // with version 2.
    return inner->xCurrentTimeInt64(inner, now);
}

// The default layer syncs a folder (after making a journal, or deleting one when asked to) by
// opening it through this call and syncing what it returns.
int openDirectory(const char *path, int *descriptor)
{
    // The call has no parameter for context, hence the global pointer. It is replaced for the
    // whole inner layer, so folders of other databases come through here as well and trackedName
    // sorts them out.
    PowerLossVfs::State *state = activeState.load();
    using Original = int (*)(const char *, int *);
    const int rc = reinterpret_cast<Original>(state->innerOpenDirectory)(path, descriptor);
    if (rc == SQLITE_OK && state->trackedName(path)) {
        state->folderSynced();
    }
    return rc;
}

} // namespace

PowerLossVfs::PowerLossVfs(QString folder)
    : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    state.folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    state.beforeSync = &beforeSync;
    state.inner = sqlite3_vfs_find(nullptr);
    // All the checks come before the first change to SQLite, so a constructor that throws leaves
    // its file layer as it was.
    if (!state.inner || state.inner->iVersion < 3 || !state.inner->xSetSystemCall) {
        throw std::runtime_error("the default SQLite file layer cannot be wrapped");
    }
    state.innerOpenDirectory = state.inner->xGetSystemCall(state.inner, "openDirectory");
    if (!state.innerOpenDirectory) {
        throw std::runtime_error("the default SQLite file layer syncs folders in a way this test cannot see");
    }
    PowerLossVfs::State *expected = nullptr;
    // Set before the system call is replaced, because openDirectory reads this pointer without a
    // null test.
    if (!activeState.compare_exchange_strong(expected, &state)) {
        throw std::logic_error("one power-loss layer at a time");
    }
    state.inner->xSetSystemCall(state.inner, "openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(&openDirectory));

    sqlite3_vfs &vfs = state.vfs;
    // Version 2 ends at xCurrentTimeInt64, so SQLite does not look for the system call functions,
    // which stay null in this vfs.
    vfs.iVersion = 2;
    // SQLite reserves this many bytes per open file: the tracking struct, its padding and the
    // inner file behind it.
    vfs.szOsFile = int(TrackedFile::realOffset()) + state.inner->szOsFile;
    vfs.mxPathname = state.inner->mxPathname;
    vfs.zName = "orvane-power-loss";
    vfs.pAppData = &state;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes this the default, so connections opened without naming a vfs go through it.
    sqlite3_vfs_register(&vfs, 1);
}

PowerLossVfs::~PowerLossVfs()
{
    State &state = *m_state;
    sqlite3_vfs_unregister(&state.vfs);
    // Registering the inner layer again makes it the default even if other layers are registered.
    sqlite3_vfs_register(state.inner, 1);
    // The original call goes back before the pointer is cleared, the reverse of the constructor's
    // order, so that openDirectory does not meet a null state.
    state.inner->xSetSystemCall(state.inner, "openDirectory", state.innerOpenDirectory);
    activeState.store(nullptr);
}

// Leaves the recorded state untouched, so it can be called repeatedly. Names are visited in sorted
// order, so the same state and the same generator state give the same result.
std::map<QString, QByteArray> PowerLossVfs::cut(Landing landing, std::mt19937 &random) const
{
    const std::lock_guard lock(m_state->mutex);
    // Each name's entry is where it was at the folder's sync or after any of the changes since,
    // in their order.
    std::map<QString, std::vector<std::shared_ptr<Inode>>> history;
    for (const auto &[name, inode] : m_state->syncedEntries) {
        history[name].push_back(inode);
    }
    for (const EntryChange &change : m_state->entryChanges) {
        auto &states = history[change.name];
        // A name without a synced entry starts as missing, which gives a newly created file the
        // history null, then its inode.
        if (states.empty()) {
            states.push_back(nullptr);
        }
        // For a synced file A that was deleted and created again as B, the history is A, null, B:
        // `none` yields A, `all` yields B, and `random` picks one of the three.
        states.push_back(change.inode);
    }
    std::map<QString, QByteArray> files;
    for (const auto &[name, states] : history) {
        std::size_t chosen = 0;
        switch (landing) {
        case Landing::none:
            break;
        case Landing::all:
            chosen = states.size() - 1;
            break;
        case Landing::random:
            chosen = random() % states.size();
            break;
        }
        // A null entry means that the name does not exist after the cut, so it is left out of the
        // result rather than listed as empty.
        if (const std::shared_ptr<Inode> &inode = states.at(chosen)) {
            files[name] = contentAfterCut(*inode, landing, random);
        }
    }
    return files;
}

int PowerLossVfs::syncCount() const
{
    // Counts successful syncs of files in the folder; syncs of the folder itself or of files
    // elsewhere are not included.
    const std::lock_guard lock(m_state->mutex);
    return m_state->syncs;
}

// The folder must exist already. Files in it under other names are left alone, so an empty folder
// is needed to reproduce a cut in which files are missing.
void writeFiles(const QString &folder, const std::map<QString, QByteArray> &files)
{
    for (const auto &[name, bytes] : files) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write a file of the cut");
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

} // namespace orvane::testing
