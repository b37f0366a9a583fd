#pragma once

#include "Store/SqliteRow.h"
#include "Store/SqliteValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvane {

// One connection to one SQLite (SQLCipher) file. Calls from several threads are serialised:
// a block holds the connection until it ends, so blocks run one at a time.
//
// Blocks:
// - write(fn) runs fn inside BEGIN IMMEDIATE ... COMMIT; when fn throws, the transaction rolls
//   back and the exception propagates. A write inside a write is a savepoint: when the inner fn
//   throws, only its changes roll back and the exception propagates to the outer fn, which may
//   catch it and carry on.
// - read(fn) runs fn inside a deferred transaction, so it sees one consistent state. Statements
//   that could change the database are refused there (SqliteError, result code 21). A read inside
//   a write or read joins the block in progress; a write inside a read is refused (code 21).
//
// Files created by the connection are 0600. SQLite gives its "-journal", "-wal" and "-shm"
// companions the permissions of the database file, so they are 0600 as well. The folder is the
// caller's business. A symbolic link in place of the database file is refused.
class SqliteConnection final {
public:
    // readWrite opens an existing file only; readWriteCreate makes it when it is missing.
    enum class Mode { readWriteCreate, readWrite, readOnly };

    struct Options {
        Mode mode = Mode::readWriteCreate;
        // Another connection to the same file (a second repository of the account, the statistics
        // reader) may hold a lock for the length of one block.
        std::chrono::milliseconds busyTimeout{5000};
        // Runs right after the file is opened, before anything reads it: the place to key the
        // connection and set per-connection pragmas.
        std::function<void(SqliteConnection &)> onOpen;
    };

    // Opens the file, runs the hook, then reads the schema once, so that a key that does not fit
    // the file fails here with SqliteError::isNotADatabase(). Throws SqliteError.
    SqliteConnection(const QString &path, Options options);
    // Read-write, created when missing, with no hook.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    [[nodiscard]] QString path() const;
    [[nodiscard]] Mode mode() const;

    // Keys the connection with the raw key bytes (SQLCipher's defaults apply to everything else).
    void key(const QByteArray &keyBytes);
    // Lets the page cache hold `kib` KiB. A block that reads more pages from the file than that
    // leaves little in the cache but its own pages, which later blocks read again only by going
    // through as many rows (a whole list, a long conversation): their memory is given back when
    // the block ends, instead of staying held until other pages take their place.
    void setPageCacheSize(int kib);

    // Runs every statement of `sql` in order. Arguments bind to the "?" placeholders in order,
    // across statements, each statement taking as many as it has; a count that does not match
    // throws SqliteError (result code 25).
    void execute(const QString &sql, const QList<SqliteValue> &arguments = {});
    // One statement; all its rows.
    [[nodiscard]] QList<SqliteRow> query(const QString &sql, const QList<SqliteValue> &arguments = {});
    // One statement; its first row, or nullopt when it has none.
    [[nodiscard]] std::optional<SqliteRow> queryOne(const QString &sql, const QList<SqliteValue> &arguments = {});
    // One statement; hands each row to `visit` as it is read, for results too large to hold.
    void forEachRow(const QString &sql, const QList<SqliteValue> &arguments,
                    const std::function<void(const SqliteRow &)> &visit);
    // One statement; the bytes of every row's first column (a blob, or text as its UTF-8), read
    // without building rows, for long lists of stored values. The bytes are valid only during the
    // call; NULL is refused as by SqliteRow::blob().
    void forEachBlob(const QString &sql, const QList<SqliteValue> &arguments,
                     const std::function<void(QByteArrayView)> &visit);
    // One statement; the first column of every row, read without building rows, for long lists of
    // row ids. A value that is not an integer throws SqliteError (result code 20).
    [[nodiscard]] QList<qint64> integers(const QString &sql, const QList<SqliteValue> &arguments = {});

    // Whether the full-text tokenizer that tables made without a tokenize option use finds a token
    // in `text`, as it would in a query.
    [[nodiscard]] bool hasFullTextToken(const QString &text);

    [[nodiscard]] qint64 lastInsertRowId() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    [[nodiscard]] qint64 changes() const;

    template <typename F>
    auto read(F &&fn) -> std::invoke_result_t<F &, SqliteConnection &>
    {
        return runInBlock(BlockKind::read, fn);
    }

    template <typename F>
    auto write(F &&fn) -> std::invoke_result_t<F &, SqliteConnection &>
    {
        return runInBlock(BlockKind::write, fn);
    }

    // Closes the connection; every later call throws SqliteError (result code 21). Throws, and
    // stays open, inside a block or when the engine refuses to close. Closing twice is harmless.
    void close();
    [[nodiscard]] bool isClosed() const;

private:
    enum class BlockKind { read, write };
    struct State;

    void runBlock(BlockKind kind, const std::function<void()> &body);

    template <typename F>
    auto runInBlock(BlockKind kind, F &fn) -> std::invoke_result_t<F &, SqliteConnection &>
    {
        using Result = std::invoke_result_t<F &, SqliteConnection &>;
        if constexpr (std::is_void_v<Result>) {
            runBlock(kind, [&] { fn(*this); });
        } else {
            std::optional<Result> result;
            runBlock(kind, [&] { result.emplace(fn(*this)); });
            return std::move(*result);
        }
    }

    const std::unique_ptr<State> m_state;
};

} // namespace orvane
