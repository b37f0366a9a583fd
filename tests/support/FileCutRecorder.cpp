/*
 * Interposes the C library's sync and rename calls so that a test can ask what a power cut would
 * leave in one folder. The replacements at the end pass each call on to the real function; when a
 * recorder is active and the call concerns its folder, they also store an event with the folder's
 * files before and after. The hooks reach the recorder through one process-wide pointer, hence one
 * recorder at a time, and its mutex keeps recorded calls and readers apart. leftovers() replays
 * the events from the first snapshot, tracking which contents and name entries the disk holds.
 */
#include "support/FileCutRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::testing {

namespace {

using InodeKey = std::pair<dev_t, ino_t>;

// The inode ties a content to its file across renames, where the name changes but data synced
// earlier stays valid.
struct Entry {
    InodeKey inode;
    QByteArray content;
};

// The folder's regular files, by name.
using Snapshot = std::map<QString, Entry>;

struct Event {
    enum class Kind { fileSynced, folderSynced, renamed } kind = Kind::renamed;
    Snapshot before;
    Snapshot after;
    // A synced file: its inode and what it held once synced.
    std::optional<Entry> synced;
};

// Nothing when the path can't be examined, such as a file removed after the folder was listed. A
// symbolic link gives its own inode, as lstat() does not follow it.
std::optional<InodeKey> inodeOf(const QByteArray &path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        return std::nullopt;
    }
    return InodeKey{status.st_dev, status.st_ino};
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

struct FileCutRecorder::State {
    QString folder;
    InodeKey folderInode;
    Snapshot initial;
    mutable std::mutex mutex;
    std::vector<Event> events;

    [[nodiscard]] Snapshot snapshot() const
    {
        Snapshot files;
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QByteArray native = QFile::encodeName(info.filePath());
            if (const auto inode = inodeOf(native)) {
                files[info.fileName()] = {*inode, contentOf(info.filePath())};
            }
        }
        return files;
    }

    // Compares only the parent folder, so a file in a subfolder does not count. The comparison is
    // of cleaned text against `folder`, which the constructor brought to the same form.
    [[nodiscard]] bool isInFolder(const char *path) const
    {
        return path && QDir::cleanPath(QFileInfo(QFile::decodeName(path)).absolutePath()) == folder;
    }
};

namespace {

std::atomic<FileCutRecorder::State *> activeRecorder{nullptr};
// The recorder's own reads never count.
thread_local bool insideRecorder = false;

template <typename F>
F realFunction(const char *name)
{
    // RTLD_NEXT looks past this definition of the same name to the following one; a plain lookup
    // could find the replacement again and recurse.
    void *found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

// What `descriptor` is, when it is the folder or a file in it.
std::optional<Event::Kind> syncKind(FileCutRecorder::State &state, int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    // The folder itself is known by its inode; a file needs the /proc link to learn where it lies.
    if (InodeKey{status.st_dev, status.st_ino} == state.folderInode) {
        return Event::Kind::folderSynced;
    }
    const QByteArray link = QByteArray("/proc/self/fd/") + QByteArray::number(descriptor);
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
    if (length <= 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    target[length] = '\0';
    return state.isInFolder(target) ? std::optional(Event::Kind::fileSynced) : std::nullopt;
}

template <typename Call>
int recordSync(int descriptor, Call call)
{
    FileCutRecorder::State *state = activeRecorder.load();
    if (!state || insideRecorder) {
        return call();
    }
    insideRecorder = true;
    const std::optional<Event::Kind> kind = syncKind(*state, descriptor);
    if (!kind) {
        insideRecorder = false;
        return call();
    }
    // Held across the real call, so that no other recorded call falls between the two snapshots.
    const std::lock_guard lock(state->mutex);
    Event event;
    event.kind = *kind;
    event.before = state->snapshot();
    const int rc = call();
    if (rc == 0 && *kind == Event::Kind::fileSynced) {
        struct stat status {};
        ::fstat(descriptor, &status);
        // Opening the /proc link reads the file from its start without moving the caller's offset,
        // also when the descriptor was opened only for writing.
        const QString proc = QStringLiteral("/proc/self/fd/%1").arg(descriptor);
        event.synced = Entry{{status.st_dev, status.st_ino}, contentOf(proc)};
    }
    event.after = state->snapshot();
    // A failed sync promises nothing about the disk, so it leaves no event.
    if (rc == 0) {
        state->events.push_back(std::move(event));
    }
    insideRecorder = false;
    return rc;
}

template <typename Call>
int recordRename(const char *from, const char *to, Call call)
{
    FileCutRecorder::State *state = activeRecorder.load();
    // A rename counts when either end lies in the folder, as moving a file in or out changes its
    // entries too.
    if (!state || insideRecorder || (!state->isInFolder(from) && !state->isInFolder(to))) {
        return call();
    }
    insideRecorder = true;
    const std::lock_guard lock(state->mutex);
    Event event;
    event.before = state->snapshot();
    const int rc = call();
    event.after = state->snapshot();
    if (rc == 0) {
        state->events.push_back(std::move(event));
    }
    insideRecorder = false;
    return rc;
}

} // namespace

FileCutRecorder::FileCutRecorder(QString folder)
    : m_state(std::make_unique<State>())
{
    m_state->folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const auto inode = inodeOf(QFile::encodeName(m_state->folder));
    if (!inode) {
        throw std::runtime_error("the recorded folder does not exist");
    }
    m_state->folderInode = *inode;
    // Taken before the recorder is published below, so a hook never meets a state still being
    // filled.
    m_state->initial = m_state->snapshot();
    State *expected = nullptr;
    if (!activeRecorder.compare_exchange_strong(expected, m_state.get())) {
        throw std::logic_error("one file cut recorder at a time");
    }
}

FileCutRecorder::~FileCutRecorder()
{
    activeRecorder.store(nullptr);
    // Waits for a call being recorded on another thread.
    const std::lock_guard lock(m_state->mutex);
}

// Replays the events with three facts: what each inode held when last synced, what it was last
// seen to hold, and which inodes the name may point to. Example: a new file is written as a.tmp,
// synced, then renamed over a. Until the folder is synced, both the old and the new inode are in
// `entries`, so a cut leaves either content whole; the folder sync drops the old one. Without the
// file's own sync, the new inode would count as torn.
std::vector<FileCutRecorder::Leftover> FileCutRecorder::leftovers(const QString &name) const
{
    const std::lock_guard lock(m_state->mutex);
    std::map<InodeKey, QByteArray> synced;
    std::map<InodeKey, QByteArray> lastSeen;
    // The entries the name may have after a cut: as of the folder's last sync, and every one since.
    std::set<std::optional<InodeKey>> entries;
    const auto entryIn = [&](const Snapshot &files) -> std::optional<InodeKey> {
        for (const auto &[_, entry] : files) {
            lastSeen[entry.inode] = entry.content;
        }
        const auto found = files.find(name);
        return found == files.end() ? std::nullopt : std::optional(found->second.inode);
    };
    const auto leftover = [&](const Snapshot &files) {
        entries.insert(entryIn(files));
        Leftover result;
        for (const std::optional<InodeKey> &entry : entries) {
            if (!entry) {
                result.missing = true;
            } else if (const auto found = synced.find(*entry); found != synced.end() && found->second == lastSeen[*entry]) {
                result.whole.insert(found->second);
            } else {
                result.torn = true;
            }
        }
        return result;
    };

    for (const auto &[_, entry] : m_state->initial) {
        synced[entry.inode] = entry.content;
    }
    entries.insert(entryIn(m_state->initial));
    std::vector<Leftover> moments;
    for (const Event &event : m_state->events) {
        // The moment before an event is judged prior to applying it, so a sync does not yet count
        // there.
        moments.push_back(leftover(event.before));
        if (event.synced) {
            synced[event.synced->inode] = event.synced->content;
        }
        const std::optional<InodeKey> after = entryIn(event.after);
        // Syncing the folder settles its entries; file syncs and renames only add a candidate.
        if (event.kind == Event::Kind::folderSynced) {
            entries.clear();
        }
        entries.insert(after);
    }
    moments.push_back(leftover(m_state->snapshot()));
    return moments;
}

} // namespace orvane::testing

// The calls that decide what a power cut keeps, seen on their way to the C library.
extern "C" {

int fsync(int descriptor)
{
    static const auto real = orvane::testing::realFunction<int (*)(int)>("fsync");
    return orvane::testing::recordSync(descriptor, [&] { return real(descriptor); });
}

int fdatasync(int descriptor)
{
    static const auto real = orvane::testing::realFunction<int (*)(int)>("fdatasync");
    return orvane::testing::recordSync(descriptor, [&] { return real(descriptor); });
}

int rename(const char *from, const char *to)
{
    static const auto real = orvane::testing::realFunction<int (*)(const char *, const char *)>("rename");
    return orvane::testing::recordRename(from, to, [&] { return real(from, to); });
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static const auto real = orvane::testing::realFunction<int (*)(int, const char *, int, const char *)>("renameat");
    return orvane::testing::recordRename(from, to, [&] { return real(fromFolder, from, toFolder, to); });
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static const auto real =
        orvane::testing::realFunction<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return orvane::testing::recordRename(from, to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

} // extern "C"
