/*
 * Wraps one SQLite connection: it opens the file, caches prepared statements, binds arguments,
 * converts rows and runs nested transactions. A call takes the recursive lock, borrows a statement
 * from State as a Handle, binds and steps it, and the Handle's end gives it back. Blocks hold the
 * lock for their whole length, so calls made in their body belong to their transaction. In the
 * constructor, onOpen runs before the first read, which is the place to set a key. Failures of the
 * engine are thrown as SqliteError.
 */
#include "Store/SqliteConnection.h"

#include "Store/SqliteError.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <list>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <variant>
#include <vector>

namespace orvane {

// SqliteError repeats the engine's codes as its own constants; these checks stop the build if a
// number differs, since code here throws both kinds.
static_assert(SqliteError::busy == SQLITE_BUSY);
static_assert(SqliteError::readOnly == SQLITE_READONLY);
static_assert(SqliteError::readOnlyRollback == SQLITE_READONLY_ROLLBACK);
static_assert(SqliteError::cantOpen == SQLITE_CANTOPEN);
static_assert(SqliteError::mismatch == SQLITE_MISMATCH);
static_assert(SqliteError::misuse == SQLITE_MISUSE);
static_assert(SqliteError::range == SQLITE_RANGE);
static_assert(SqliteError::notADatabase == SQLITE_NOTADB);

namespace {

// Dynamic statements (IN lists of varying length) would otherwise grow the cache without end.
constexpr std::size_t statementCacheCapacity = 64;

// The code and message belong to the connection's latest call, so this must come before any other
// call on `db`.
[[noreturn]] void throwEngineError(sqlite3 *db)
{
    throw SqliteError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

[[noreturn]] void throwMisuse(const QString &message)
{
    throw SqliteError(SqliteError::misuse, message);
}

// Decides whether a script has anything left after its first statement. A comment does not count
// as blank: "SELECT 1; -- x" is treated as having a rest, so it is not cached and prepareQuery()
// refuses it.
bool isBlank(const char *begin, const char *end)
{
    for (const char *c = begin; c != end; ++c) {
        if (*c != ';' && *c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') {
            return false;
        }
    }
    return true;
}

// Created here, not by SQLite, so the file is 0600 from its first moment; SQLite then gives the
// journal, WAL and shared-memory companions the same permissions.
void createFileIfMissing(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the call fail with EEXIST when anything has that name, a symbolic link
    // included, so an existing file keeps its contents and permissions.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw SqliteError(SqliteError::cantOpen,
                          QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

// SQLite's own no-follow flag also refuses symbolic links among the folders above the file (a
// home folder reached through a link), so only the file itself is checked here.
void refuseSymbolicLink(const QString &path)
{
    struct stat info {};
    // A path that lstat cannot read passes here and is left for the open call to report.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        throw SqliteError(SqliteError::cantOpen, QStringLiteral("%1 is a symbolic link").arg(path));
    }
}

// Texts and blobs are bound without a copy: the arguments and `encoded`, which receives the UTF-8
// form of each text, outlive the statement's run until its bindings are cleared.
void bindValue(sqlite3 *db, sqlite3_stmt *statement, int position, const SqliteValue &value,
               std::vector<QByteArray> &encoded)
{
    const int rc = std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return sqlite3_bind_null(statement, position);
            } else if constexpr (std::is_same_v<V, qint64>) {
                return sqlite3_bind_int64(statement, position, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(statement, position, v);
            } else if constexpr (std::is_same_v<V, QString>) {
                // Growing the vector moves the QByteArray objects but not their heap buffers, so
                // pointers bound for earlier texts stay valid.
                const QByteArray &utf8 = encoded.emplace_back(v.toUtf8());
                return sqlite3_bind_text64(statement, position, utf8.isEmpty() ? "" : utf8.constData(),
                                           sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                // A null pointer would bind NULL; an empty blob stays an empty blob.
                if (v.isEmpty()) {
                    return sqlite3_bind_zeroblob(statement, position, 0);
                }
                return sqlite3_bind_blob64(statement, position, v.constData(), sqlite3_uint64(v.size()),
                                           SQLITE_STATIC);
            }
        },
        value.storage());
    if (rc != SQLITE_OK) {
        throwEngineError(db);
    }
}

// The type is that of the value in this row, not the declared type of the column. Texts and blobs
// are copied because the engine's pointers last only until the next step or reset. The pointer is
// fetched before the size, so the size fits the converted UTF-8 form. NULL becomes an empty
// SqliteValue.
SqliteValue columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return SqliteValue(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return SqliteValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return SqliteValue(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return SqliteValue(QByteArray(data, sqlite3_column_bytes(statement, column)));
    }
    default:
        return SqliteValue();
    }
}

QStringList columnNames(sqlite3_stmt *statement)
{
    QStringList names;
    const int count = sqlite3_column_count(statement);
    names.reserve(count);
    for (int column = 0; column < count; ++column) {
        names.append(QString::fromUtf8(sqlite3_column_name(statement, column)));
    }
    return names;
}

} // namespace

// What the connection owns. These methods take no lock themselves: the public methods lock `mutex`
// before they use the database handle or the cache.
struct SqliteConnection::State {
    struct CachedStatement {
        // Also the key of this entry in cacheIndex; it must not change while the entry is cached.
        QString sql;
        sqlite3_stmt *statement = nullptr;
        // Every row the statement gives carries them: read again only when a schema change has
        // made the engine prepare the statement anew.
        QStringList columnNames;
        // The engine's re-prepare count at the time columnNames was read.
        int preparedAgain = 0;
        // Set while a Handle has the statement. Running the same SQL again from a row visitor must
        // not reset the outer run, so acquire() then prepares a second statement.
        bool inUse = false;
    };

    // A statement borrowed from the cache (reset and released at the end) or prepared for one
    // use (finalized at the end).
    class Handle {
    public:
        Handle(State &state, sqlite3_stmt *statement, CachedStatement *cached)
            : m_state(state)
            , m_statement(statement)
            , m_cached(cached)
        {
            // Counted so that close() can refuse while a statement is borrowed, for example from
            // inside a row visitor.
            ++m_state.statementsInUse;
            if (m_cached) {
                m_cached->inUse = true;
            }
        }
        ~Handle()
        {
            --m_state.statementsInUse;
            if (m_cached) {
                // Reset comes before clearing, since the engine refuses new bindings on a running
                // statement. It also ends the read that an unfinished statement holds open, as
                // when a visitor throws halfway.
                sqlite3_reset(m_statement);
                sqlite3_clear_bindings(m_statement);
                m_cached->inUse = false;
            } else {
                // The statement may be null, for SQL that held only blanks or comments; finalizing
                // null does nothing.
                sqlite3_finalize(m_statement);
            }
        }
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;

        [[nodiscard]] sqlite3_stmt *get() const { return m_statement; }
        // The UTF-8 texts bound to the statement: destroyed with the handle, after its bindings.
        [[nodiscard]] std::vector<QByteArray> &encodedTexts() { return m_encodedTexts; }
        [[nodiscard]] QStringList columnNames() const
        {
            if (!m_cached) {
                return orvane::columnNames(m_statement);
            }
            // The last argument 0 leaves the engine's counter running, so it can be compared with
            // the total seen before.
            const int preparedAgain = sqlite3_stmt_status(m_statement, SQLITE_STMTSTATUS_REPREPARE, 0);
            if (preparedAgain != m_cached->preparedAgain) {
                m_cached->columnNames = orvane::columnNames(m_statement);
                m_cached->preparedAgain = preparedAgain;
            }
            return m_cached->columnNames;
        }

    private:
        State &m_state;
        sqlite3_stmt *m_statement;
        CachedStatement *m_cached;
        std::vector<QByteArray> m_encodedTexts;
    };

    State(const QString &path, Mode mode)
        : path(path)
        , mode(mode)
    {
    }

    ~State()
    {
        // Statements go before the connection. After close() the cache is empty and `db` is null,
        // which sqlite3_close_v2 accepts.
        clearCache();
        sqlite3_close_v2(db);
    }

    // Access to the engine's handle that turns use after close() into a misuse error instead of a
    // null pointer passed on.
    sqlite3 *handle() const
    {
        if (!db) {
            throwMisuse(QStringLiteral("the connection is closed"));
        }
        return db;
    }

    void clearCache()
    {
        // Finalizes without looking at inUse, so no Handle may hold a cached statement at this
        // point; close() checks that first.
        for (const auto &entry : cache) {
            sqlite3_finalize(entry.statement);
        }
        cache.clear();
        cacheIndex.clear();
    }

    void evictUnused()
    {
        // Goes from the least recently used entry towards the front and skips borrowed ones. With
        // 65 entries and the last one free, that one goes and the loop ends at 64. When too many
        // are borrowed, the cache stays above its capacity until a later call.
        for (auto entry = cache.end(); cache.size() > statementCacheCapacity && entry != cache.begin();) {
            --entry;
            if (!entry->inUse) {
                sqlite3_finalize(entry->statement);
                // The index entry is erased first because its key is read from the list entry that
                // the next line destroys.
                cacheIndex.erase(entry->sql);
                entry = cache.erase(entry);
            }
        }
    }

    // The first statement of `sql`. A statement found in the cache is the whole of `sql`: `utf8`
    // stays empty and `restOffset` 0. Otherwise `utf8` receives the text and `restOffset` where
    // the rest of the script begins in it, or utf8.size() when nothing but separators follows.
    std::unique_ptr<Handle> acquire(const QString &sql, QByteArray &utf8, qsizetype &restOffset)
    {
        sqlite3 *connection = handle();
        restOffset = 0;
        if (const auto found = cacheIndex.find(sql); found != cacheIndex.end() && !found->second->inUse) {
            // Moves the entry to the front without invalidating iterators, so cacheIndex needs no
            // update.
            cache.splice(cache.begin(), cache, found->second);
            return std::make_unique<Handle>(*this, found->second->statement, &*found->second);
        }
        utf8 = sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v3(connection, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, &tail)
            != SQLITE_OK) {
            throwEngineError(connection);
        }
        const char *end = utf8.constData() + utf8.size();
        const bool single = isBlank(tail, end);
        // For "SELECT 1; SELECT 2" the rest begins at offset 9 of 18. For "SELECT 1;" followed by
        // a line break only a separator is left, so the offset is the full size, 10.
        restOffset = single ? utf8.size() : tail - utf8.constData();
        // A script is not cached, because a cache hit reports no rest and its later statements
        // would be skipped. SQL that is already indexed gets here when its cached statement is in
        // use; that entry must stay in place.
        if (statement && single && !cacheIndex.contains(sql)) {
            cache.push_front(CachedStatement{sql, statement, orvane::columnNames(statement), 0, false});
            cacheIndex.emplace(sql, cache.begin());
            // The Handle marks the new entry as in use before eviction runs, so eviction cannot
            // take it.
            auto handle = std::make_unique<Handle>(*this, statement, &cache.front());
            evictUnused();
            return handle;
        }
        return std::make_unique<Handle>(*this, statement, nullptr);
    }

    // The arguments must outlive the handle.
    void bind(Handle &handle, const QList<SqliteValue> &arguments, qsizetype &next) const
    {
        sqlite3_stmt *statement = handle.get();
        const int count = sqlite3_bind_parameter_count(statement);
        // `next` carries on through a script. With three arguments, a first statement with two
        // placeholders takes 0 and 1 and the second takes 2; one more placeholder would make 3 + 1
        // > 3 and throw.
        if (next + count > arguments.size()) {
            throw SqliteError(SqliteError::range, QStringLiteral("the statement takes more than the %1 arguments given")
                                                      .arg(arguments.size()));
        }
        // Positions count from 1 in the engine, arguments from 0 in the list.
        for (int position = 1; position <= count; ++position) {
            bindValue(db, statement, position, arguments.at(next++), handle.encodedTexts());
        }
    }

    // The counterpart of the check in bind(), which catches too few arguments. execute() calls it
    // after the whole script has run, prepareQuery() before the first step.
    void checkAllArgumentsUsed(const QList<SqliteValue> &arguments, qsizetype used) const
    {
        if (used != arguments.size()) {
            throw SqliteError(SqliteError::range, QStringLiteral("%1 arguments given for %2 placeholders")
                                                      .arg(arguments.size())
                                                      .arg(used));
        }
    }

    // Runs the statement to its end, handing it to `onRow` at each row.
    template <typename OnRow>
    void step(sqlite3_stmt *statement, OnRow &&onRow) const
    {
        if (blockDepth > 0 && sqlite3_get_autocommit(db)) {
            // The engine rolled the block's transaction back after an error that the block caught;
            // carrying on would write outside any transaction.
            throw SqliteError(SQLITE_ABORT, QStringLiteral("the block's transaction was rolled back"));
        }
        // Catches plain statements inside a read block; nested write blocks are refused by
        // runBlock() itself.
        if (readDepth > 0 && !sqlite3_stmt_readonly(statement)) {
            throwMisuse(QStringLiteral("a read block cannot change the database"));
        }
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) {
                return;
            }
            if (rc != SQLITE_ROW) {
                throwEngineError(db);
            }
            // `onRow` may throw: the caller's Handle then resets the statement as the stack
            // unwinds.
            onRow(statement);
        }
    }

    void stepToEnd(sqlite3_stmt *statement) const
    {
        step(statement, [](sqlite3_stmt *) {});
    }

    // The statement, ready to step: from the cache or prepared, its arguments bound.
    std::unique_ptr<Handle> prepareQuery(const QString &sql, const QList<SqliteValue> &arguments)
    {
        QByteArray utf8;
        qsizetype offset = 0;
        auto statement = acquire(sql, utf8, offset);
        // On a cache hit both `utf8` and `offset` are empty or zero and so equal. They differ when
        // a second statement follows, and the statement is null when the SQL holds none.
        if (!statement->get() || offset != utf8.size()) {
            throwMisuse(QStringLiteral("a query runs exactly one statement"));
        }
        qsizetype used = 0;
        bind(*statement, arguments, used);
        checkAllArgumentsUsed(arguments, used);
        return statement;
    }

    // The engine's full-text interface, asked once per connection.
    fts5_api *fullTextApi()
    {
        if (fullText) {
            return fullText;
        }
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle(), "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
            throwEngineError(db);
        }
        // Owns the statement from here, so the throw below finalizes it as well.
        const Handle owned(*this, statement, nullptr);
        // Binds the address of `fullText`; the SQL function fts5() writes the interface pointer
        // there when the statement is stepped.
        sqlite3_bind_pointer(statement, 1, &fullText, "fts5_api_ptr", nullptr);
        if (sqlite3_step(statement) != SQLITE_ROW || !fullText) {
            throw SqliteError(SqliteError::misuse, QStringLiteral("the engine has no full-text interface"));
        }
        return fullText;
    }

    // Ignores the result: it serves the cleanup after a failure, where a second error must not
    // replace the first.
    void executeQuietly(const char *sql) const { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

    // Runs the transaction commands directly, past the statement cache and the block checks in
    // step().
    void executeControl(const QByteArray &sql) const
    {
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throwEngineError(db);
        }
    }

    void rollbackQuietly() const
    {
        // After some errors the engine has already rolled back by itself, and no transaction is
        // left to end.
        if (!sqlite3_get_autocommit(db)) {
            executeQuietly("ROLLBACK");
        }
    }

    // Pages read from the file (rather than found in the page cache) since the last call.
    [[nodiscard]] qint64 takePagesRead() const
    {
        int read = 0;
        int highest = 0;
        // The final 1 sets the counter back to zero, which makes the next call count from here.
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &read, &highest, 1);
        return read;
    }

    // Frees cached pages after a block that read at least a whole cache's worth from the file.
    // With a cache of 2048 KiB and pages of 4096 bytes, 512 pages reach the limit of 2,097,152
    // bytes and 511 do not. Without a size set through setPageCacheSize() nothing is freed.
    void giveBackFloodedPageCache()
    {
        // Taken before the early return, so the counter starts anew in either case.
        const qint64 read = takePagesRead();
        if (pageCacheKiB <= 0 || read == 0) {
            return;
        }
        if (pageSize == 0) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW) {
                // If the question fails, the size stays 0, nothing is freed this time and the next
                // call asks again.
                pageSize = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        if (pageSize > 0 && read * pageSize >= qint64(pageCacheKiB) * 1024) {
            sqlite3_db_release_memory(db);
        }
    }

    const QString path;
    const Mode mode;
    sqlite3 *db = nullptr;
    // Recursive, because block bodies and row visitors call back into the connection on the same
    // thread.
    std::recursive_mutex mutex;
    // Blocks now open, nested ones included; it also numbers the savepoints.
    int blockDepth = 0;
    // How many of the open blocks are read blocks; above 0, changes are refused.
    int readDepth = 0;
    int statementsInUse = 0;
    // The page cache's size as last set, and the file's page size once asked: 0 until then.
    int pageCacheKiB = 0;
    qint64 pageSize = 0;
    // Belongs to the engine and is not freed here.
    fts5_api *fullText = nullptr;
    // Most recently used first.
    std::list<CachedStatement> cache;
    // From SQL text to its entry in `cache`; the two are changed together.
    std::unordered_map<QString, std::list<CachedStatement>::iterator> cacheIndex;
};

SqliteConnection::SqliteConnection(const QString &path, Options options)
    : m_state(std::make_unique<State>(path, options.mode))
{
    // The connection's own lock already keeps every call on one thread at a time, so the engine's
    // lock around each step and column read would only cost time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (options.mode) {
    case Mode::readOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::readWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::readWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        // Comes before the link check: a link at the path makes the creation stop with EEXIST,
        // which is accepted there, and refuseSymbolicLink() then rejects it.
        createFileIfMissing(path);
        break;
    }
    refuseSymbolicLink(path);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the exact error and must be
        // closed. It is null when there was no memory for one, and then only `rc` is left.
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteError(code, QStringLiteral("cannot open %1: %2").arg(path, message));
    }
    // From here State owns the handle, so an exception from onOpen or the first read closes it.
    m_state->db = db;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, int(options.busyTimeout.count()));
    // Runs while nothing has been read yet; a key has to be set before the first page is
    // decrypted.
    if (options.onOpen) {
        options.onOpen(*this);
    }
    // Reading the schema is the first read of the file: a key that does not fit fails here.
    (void)queryOne(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

SqliteConnection::SqliteConnection(const QString &path)
    : SqliteConnection(path, Options())
{
}

// Defined here, where State is a complete type, as the unique_ptr needs.
SqliteConnection::~SqliteConnection() = default;

// Needs no lock: the path, like the mode, is fixed at construction.
QString SqliteConnection::path() const
{
    return m_state->path;
}

SqliteConnection::Mode SqliteConnection::mode() const
{
    return m_state->mode;
}

void SqliteConnection::key(const QByteArray &keyBytes)
{
    std::lock_guard lock(m_state->mutex);
    sqlite3 *db = m_state->handle();
    if (sqlite3_key(db, keyBytes.constData(), int(keyBytes.size())) != SQLITE_OK) {
        throwEngineError(db);
    }
}

void SqliteConnection::setPageCacheSize(int kib)
{
    std::lock_guard lock(m_state->mutex);
    // A negative cache_size counts KiB; a positive one would count pages.
    execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kib));
    // Recorded after the statement succeeded, for the threshold in giveBackFloodedPageCache().
    m_state->pageCacheKiB = kib;
}

// Runs a single statement or a script and discards any rows. The arguments are handed out across
// the script's statements in order. Outside a block each statement commits by itself, so an error
// midway leaves the earlier ones in effect.
void SqliteConnection::execute(const QString &sql, const QList<SqliteValue> &arguments)
{
    std::lock_guard lock(m_state->mutex);
    QByteArray utf8;
    qsizetype used = 0;
    qsizetype offset = 0;
    {
        // The inner scope gives the first statement back before the rest runs. On a cache hit
        // `utf8` stays empty and the loop below does not start.
        const auto first = m_state->acquire(sql, utf8, offset);
        if (first->get()) {
            m_state->bind(*first, arguments, used);
            m_state->stepToEnd(first->get());
        }
    }
    // The rest of a script is prepared statement by statement, after the previous one ran, since
    // a statement may use what an earlier one created.
    while (offset < utf8.size()) {
        sqlite3_stmt *statement = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(m_state->db, utf8.constData() + offset, int(utf8.size() - offset), &statement, &tail)
            != SQLITE_OK) {
            throwEngineError(m_state->db);
        }
        State::Handle next(*m_state, statement, nullptr);
        offset = tail - utf8.constData();
        // Null when only blanks or a comment were left; the offset has moved on regardless, so the
        // loop ends.
        if (statement) {
            m_state->bind(next, arguments, used);
            m_state->stepToEnd(statement);
        }
    }
    m_state->checkAllArgumentsUsed(arguments, used);
}

// Calls `visit` for the rows in turn with the lock held. Values are copied out, so a visitor may
// keep the row, and it may use the connection itself on this thread.
void SqliteConnection::forEachRow(const QString &sql, const QList<SqliteValue> &arguments,
                                  const std::function<void(const SqliteRow &)> &visit)
{
    std::lock_guard lock(m_state->mutex);
    const auto statement = m_state->prepareQuery(sql, arguments);
    const QStringList names = statement->columnNames();
    m_state->step(statement->get(), [&](sqlite3_stmt *row) {
        QList<SqliteValue> values;
        values.reserve(names.size());
        for (int column = 0; column < names.size(); ++column) {
            values.append(columnValue(row, column));
        }
        visit(SqliteRow(names, std::move(values)));
    });
}

// Like forEachRow(), but without copying: the view points into the engine's memory and is valid
// only during the call of `visit`. NULL and numbers in the first column throw.
void SqliteConnection::forEachBlob(const QString &sql, const QList<SqliteValue> &arguments,
                                   const std::function<void(QByteArrayView)> &visit)
{
    std::lock_guard lock(m_state->mutex);
    const auto statement = m_state->prepareQuery(sql, arguments);
    m_state->step(statement->get(), [&](sqlite3_stmt *row) {
        const int type = sqlite3_column_type(row, 0);
        if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
            throw SqliteError(SqliteError::mismatch, QStringLiteral("the first column holds neither a blob nor a text"));
        }
        // The pointer first, then the size: asking for the size first may convert the value again.
        const auto *data = static_cast<const char *>(sqlite3_column_blob(row, 0));
        visit(QByteArrayView(data, sqlite3_column_bytes(row, 0)));
    });
}

// Converts nothing: a NULL, a text or a real number in the first column throws a mismatch, and the
// values read so far are lost.
QList<qint64> SqliteConnection::integers(const QString &sql, const QList<SqliteValue> &arguments)
{
    std::lock_guard lock(m_state->mutex);
    const auto statement = m_state->prepareQuery(sql, arguments);
    QList<qint64> values;
    m_state->step(statement->get(), [&](sqlite3_stmt *row) {
        if (sqlite3_column_type(row, 0) != SQLITE_INTEGER) {
            throw SqliteError(SqliteError::mismatch, QStringLiteral("the first column does not hold an integer"));
        }
        values.append(sqlite3_column_int64(row, 0));
    });
    return values;
}

QList<SqliteRow> SqliteConnection::query(const QString &sql, const QList<SqliteValue> &arguments)
{
    QList<SqliteRow> rows;
    forEachRow(sql, arguments, [&](const SqliteRow &row) { rows.append(row); });
    return rows;
}

// Keeps the first row but still steps through the others, so a query that may match many rows
// should carry its own LIMIT. Empty when there is no row.
std::optional<SqliteRow> SqliteConnection::queryOne(const QString &sql, const QList<SqliteValue> &arguments)
{
    std::optional<SqliteRow> first;
    forEachRow(sql, arguments, [&](const SqliteRow &row) {
        if (!first) {
            first = row;
        }
    });
    return first;
}

// Runs the default tokenizer on the text, without touching a table, and reports whether it
// produces any token.
bool SqliteConnection::hasFullTextToken(const QString &text)
{
    std::lock_guard lock(m_state->mutex);
    fts5_api *api = m_state->fullTextApi();
    void *userData = nullptr;
    fts5_tokenizer tokenizer{};
    // No name: the tokenizer of every table made without a tokenize option.
    if (api->xFindTokenizer(api, nullptr, &userData, &tokenizer) != SQLITE_OK) {
        throw SqliteError(SqliteError::misuse, QStringLiteral("the engine has no default full-text tokenizer"));
    }
    Fts5Tokenizer *instance = nullptr;
    if (const int rc = tokenizer.xCreate(userData, nullptr, 0, &instance); rc != SQLITE_OK) {
        throw SqliteError(rc, QStringLiteral("the full-text tokenizer cannot be created"));
    }
    const QByteArray utf8 = text.toUtf8();
    bool found = false;
    const auto onToken = [](void *context, int, const char *, int, int, int) {
        *static_cast<bool *>(context) = true;
        // Stops at the first token, since one is enough; that is why SQLITE_DONE counts as success
        // below.
        return SQLITE_DONE;
    };
    const int rc = tokenizer.xTokenize(instance, &found, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
                                       onToken);
    // Deleted before the result is checked, so the throw does not leak it.
    tokenizer.xDelete(instance);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        throw SqliteError(rc, QStringLiteral("the full-text tokenizer failed"));
    }
    return found;
}

// The lock ends with the call. When other threads share the connection, insert and read the id
// inside one block, or another insert may come between; the same goes for changes().
qint64 SqliteConnection::lastInsertRowId() const
{
    std::lock_guard lock(m_state->mutex);
    return sqlite3_last_insert_rowid(m_state->handle());
}

qint64 SqliteConnection::changes() const
{
    std::lock_guard lock(m_state->mutex);
    return sqlite3_changes64(m_state->handle());
}

// Runs `body` in a transaction. The outermost block begins and commits one; a nested write block
// uses a savepoint, so it can fail alone; a nested read block just runs inside what is open. An
// exception undoes the block's changes and is passed on.
void SqliteConnection::runBlock(BlockKind kind, const std::function<void()> &body)
{
    std::lock_guard lock(m_state->mutex);
    State &state = *m_state;
    state.handle();
    // Restores both counters on every way out, exceptions included.
    struct Depth {
        State &state;
        bool read;
        Depth(State &state, bool read)
            : state(state)
            , read(read)
        {
            ++state.blockDepth;
            state.readDepth += read ? 1 : 0;
        }
        ~Depth()
        {
            --state.blockDepth;
            state.readDepth -= read ? 1 : 0;
        }
    };
    const bool isRead = kind == BlockKind::read;

    if (state.blockDepth > 0) {
        if (isRead) {
            // Inside a write block this refuses changes until the nested read block ends.
            const Depth depth(state, true);
            body();
            return;
        }
        if (state.readDepth > 0) {
            throwMisuse(QStringLiteral("a write block cannot run inside a read block"));
        }
        // The depth makes the name unique among open blocks: the first nested write directly
        // inside the outermost block is orvane_nested_1, one inside that orvane_nested_2.
        const QByteArray name = "orvane_nested_" + QByteArray::number(state.blockDepth);
        state.executeControl("SAVEPOINT " + name);
        try {
            const Depth depth(state, false);
            body();
        } catch (...) {
            // ROLLBACK TO undoes the changes but keeps the savepoint, so RELEASE must follow. If
            // the engine has already dropped the whole transaction, both fail unnoticed and the
            // first error goes on.
            state.executeQuietly(("ROLLBACK TO " + name + "; RELEASE " + name).constData());
            throw;
        }
        state.executeControl("RELEASE " + name);
        return;
    }

    // IMMEDIATE takes the write lock at once, so a busy database is reported before the body has
    // done any work. It stands outside the try: when it fails there is nothing to roll back.
    state.executeControl(isRead ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE");
    (void)state.takePagesRead();
    try {
        const Depth depth(state, isRead);
        body();
        // The body may have caught an error after which the engine rolled back; returning normally
        // would then report lost changes as saved.
        if (sqlite3_get_autocommit(state.db)) {
            throw SqliteError(SQLITE_ABORT, QStringLiteral("the block's transaction was rolled back"));
        }
        // Inside the try because a commit can fail too, for instance when the database is busy,
        // and the transaction must then be rolled back.
        state.executeControl("COMMIT");
    } catch (...) {
        state.rollbackQuietly();
        state.giveBackFloodedPageCache();
        throw;
    }
    state.giveBackFloodedPageCache();
}

void SqliteConnection::close()
{
    std::lock_guard lock(m_state->mutex);
    // Closing twice is allowed and does nothing.
    if (!m_state->db) {
        return;
    }
    // The recursive lock does not stop this thread from calling close() inside its own block or
    // visitor, so that is checked here.
    if (m_state->blockDepth > 0 || m_state->statementsInUse > 0) {
        throwMisuse(QStringLiteral("the connection cannot close while it is in use"));
    }
    m_state->clearCache();
    // Unlike sqlite3_close_v2, this fails when something is still open; `db` then stays set and
    // the connection remains open.
    if (sqlite3_close(m_state->db) != SQLITE_OK) {
        throwEngineError(m_state->db);
    }
    m_state->db = nullptr;
}

bool SqliteConnection::isClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->db == nullptr;
}

} // namespace orvane
