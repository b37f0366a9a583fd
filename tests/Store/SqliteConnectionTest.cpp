/*
 * Exercises the encrypted SQLite wrapper against real files, from keying and permissions through
 * row reads, bound arguments, transactions and locking to closing. GoogleTest gives each test a
 * fresh fixture with its own temporary folder, and open() connects to one path in it, so a second
 * open() in a test reaches the same database and needs the same key seed. Expected failures are
 * mostly caught by sqliteErrorOf(), which hands back the error so that its numeric SQLite result
 * code can be compared. Inner scopes matter: they destroy a connection before the file is
 * inspected or opened again.
 */
#include "Store/SqliteConnection.h"
#include "Store/SqliteError.h"
#include "SqliteTestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <stdexcept>
#include <thread>

using namespace orvane;
using orvane::testing::DatabaseFolder;
using orvane::testing::keyedOptions;
using orvane::testing::permissions;
using orvane::testing::testKey;

namespace {

// Runs `fn` and returns the SqliteError it throws; fails the test when it throws none.
template <typename F>
SqliteError sqliteErrorOf(F &&fn)
{
    // Only SqliteError is caught here. An exception of another type passes through and fails the
    // test in GoogleTest.
    try {
        fn();
    } catch (const SqliteError &error) {
        return error;
    }
    ADD_FAILURE() << "no SqliteError was thrown";
    // ADD_FAILURE() records the failure without leaving the function, so a value is still needed.
    // Code 0 is SQLITE_OK, which equals none of the codes the tests expect.
    return SqliteError(0, {});
}

class SqliteConnectionTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The default mode of keyedOptions() creates the file, so the first call makes the database
    // and later calls reopen it. A different seed gives a different key for the same file.
    std::unique_ptr<SqliteConnection> open(char keySeed = 'a')
    {
        return std::make_unique<SqliteConnection>(path, keyedOptions(testKey(keySeed)));
    }

    // Needs a table t with an integer column k. The ORDER BY gives the list a fixed order, so
    // tests can compare it with a literal list.
    static QList<qint64> keys(SqliteConnection &db)
    {
        QList<qint64> result;
        for (const auto &row : db.query(QStringLiteral("SELECT k FROM t ORDER BY k"))) {
            result.append(row.integer("k"));
        }
        return result;
    }

    // Must stay declared before path: members are initialised in declaration order, and path is
    // computed from this folder.
    DatabaseFolder folder;
    QString path = folder.file();
};

TEST_F(SqliteConnectionTest, KeyedFileIsEncryptedAndOpensAgainWithItsKey)
{
    {
        // This connection ends with the block, so the bytes read below are those of a closed
        // database.
        auto db = open('a');
        db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)"));
        db->execute(QStringLiteral("INSERT INTO t(k,v) VALUES(?,?)"), {1, QStringLiteral("secret words")});
    }
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The length 16 is given explicitly because the header ends in a NUL byte: 15 characters plus
    // the terminator. Without it the array would stop before the NUL.
    EXPECT_FALSE(bytes.startsWith(QByteArray("SQLite format 3\0", 16))) << "the plain SQLite header is visible";
    EXPECT_FALSE(bytes.contains("secret words"));

    // No options means no key. The error must come out of the constructor itself, so opening has
    // to read the file and not leave the failure to the first query.
    const auto unkeyed = sqliteErrorOf([&] { SqliteConnection plain(path); });
    EXPECT_TRUE(unkeyed.isNotADatabase()) << unkeyed.what();

    auto db = open('a');
    EXPECT_EQ(db->queryOne(QStringLiteral("SELECT v FROM t WHERE k=1"))->text("v"), QStringLiteral("secret words"));
}

TEST_F(SqliteConnectionTest, WrongKeyFailsTheOpenWithNotADatabaseAndLeavesTheFile)
{
    {
        auto db = open('a');
        db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY)"));
    }
    // readWriteCreate is included to show that a key mismatch does not make the open start a new
    // database over the old one.
    for (const auto mode : {SqliteConnection::Mode::readWriteCreate, SqliteConnection::Mode::readWrite,
                            SqliteConnection::Mode::readOnly}) {
        // 26 is SQLITE_NOTADB: pages decrypted with the wrong key do not look like a database.
        const auto error = sqliteErrorOf([&] { SqliteConnection wrong(path, keyedOptions(testKey('b'), mode)); });
        EXPECT_EQ(error.resultCode(), 26) << error.what();
        EXPECT_TRUE(error.isNotADatabase());
    }
    // An empty list, and not a "no such table" error, proves that table t survived the failed
    // opens.
    auto db = open('a');
    EXPECT_TRUE(keys(*db).isEmpty());
}

TEST_F(SqliteConnectionTest, FilesAndCompanionsAre0600)
{
    ASSERT_EQ(permissions(QFileInfo(path).path()), 0700);
    auto db = open();
    EXPECT_EQ(permissions(path), 0600);
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY)"));

    // In the default journal mode the rollback journal exists only while a transaction has changes
    // pending, so its permissions must be checked inside the block, after the insert.
    db->write([&](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(1)"));
        EXPECT_EQ(permissions(path + "-journal"), 0600) << "rollback journal";
    });

    ASSERT_EQ(db->queryOne(QStringLiteral("PRAGMA journal_mode=WAL"))->text(0), QStringLiteral("wal"));
    db->execute(QStringLiteral("INSERT INTO t(k) VALUES(2)"));
    // SQLite normally removes the -wal and -shm files when the last connection closes, so they are
    // checked while db is still open.
    EXPECT_EQ(permissions(path + "-wal"), 0600);
    EXPECT_EQ(permissions(path + "-shm"), 0600);
}

TEST_F(SqliteConnectionTest, SymbolicLinkInPlaceOfTheFileIsRefusedButNotAboveIt)
{
    // The target does not exist yet, so the link dangles. A creating open that followed it would
    // make elsewhere.sqlite, which the check after the refusal rules out.
    const QString target = folder.file(QStringLiteral("elsewhere.sqlite"));
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_EQ(sqliteErrorOf([&] { open(); }).resultCode(), 14);
    EXPECT_FALSE(QFile::exists(target));
    {
        // Makes the target a valid database under the same key, so the next refusal (14,
        // SQLITE_CANTOPEN) can only be about the link, not about a missing file or a wrong key.
        SqliteConnection keyed(target, keyedOptions(testKey('a')));
    }
    EXPECT_EQ(sqliteErrorOf([&] { open(); }).resultCode(), 14) << "an existing target";

    // A link higher up the path is followed: opening linked/cache.sqlite must create
    // real/cache.sqlite, with the same 0600 permissions.
    ASSERT_TRUE(QDir(QFileInfo(path).path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("real")), folder.file(QStringLiteral("linked"))));
    SqliteConnection throughLinkedFolder(folder.file(QStringLiteral("linked/cache.sqlite")), keyedOptions(testKey('a')));
    EXPECT_EQ(permissions(folder.file(QStringLiteral("real/cache.sqlite"))), 0600);
}

TEST_F(SqliteConnectionTest, HookRunsBeforeTheFirstReadAndTheConnectionIsConfigured)
{
    auto db = open();
    // temp_store and secure_delete are set by the hook in keyedOptions(). That hook does not touch
    // the three values after them, which shows what a connection has without being told.
    EXPECT_EQ(db->queryOne(QStringLiteral("PRAGMA temp_store"))->integer(0), 2) << "MEMORY";
    EXPECT_EQ(db->queryOne(QStringLiteral("PRAGMA secure_delete"))->integer(0), 1);
    EXPECT_EQ(db->queryOne(QStringLiteral("PRAGMA busy_timeout"))->integer(0), 5000);
    EXPECT_EQ(db->queryOne(QStringLiteral("PRAGMA journal_mode"))->text(0), QStringLiteral("delete"));
    EXPECT_EQ(db->queryOne(QStringLiteral("PRAGMA foreign_keys"))->integer(0), 0);

    const auto failing = sqliteErrorOf([&] {
        SqliteConnection::Options options;
        options.onOpen = [](SqliteConnection &c) { c.execute(QStringLiteral("PRAGMA no_such_thing; SELECT x")); };
        SqliteConnection broken(folder.file(QStringLiteral("other.sqlite")), options);
    });
    EXPECT_EQ(failing.resultCode(), 1) << failing.what();
}

TEST_F(SqliteConnectionTest, Fts5IsAvailable)
{
    auto db = open();
    // The dashes are separators, but "noon" is a word to index. The next text holds only an emoji,
    // a space and a dash, so it yields no token.
    EXPECT_TRUE(db->hasFullTextToken(QStringLiteral("-noon-")));
    EXPECT_FALSE(db->hasFullTextToken(QStringLiteral("👍 -")));
    db->execute(QStringLiteral("CREATE VIRTUAL TABLE message_fts USING fts5(body)"));
    db->execute(QStringLiteral("INSERT INTO message_fts(rowid,body) VALUES(?,?),(?,?)"),
                {7, QStringLiteral("lunch at noon"), 8, QStringLiteral("dinner later")});
    // The inner double quotes make the argument an FTS5 string, so its content is matched as a
    // phrase and not parsed as query operators.
    const auto rows = db->query(QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH ?"),
                                {QStringLiteral("\"noon\"")});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().integer("rowid"), 7);
}

TEST_F(SqliteConnectionTest, RowsByNameAndPositionWithTypedGetters)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE r(i INTEGER, f REAL, s TEXT, b BLOB, n TEXT)"));
    // The explicit length is needed because the blob starts with a NUL byte, at which a plain C
    // string would end.
    const QByteArray blob("\x00\x01\xff", 3);
    const std::optional<QString> absent;
    // Covers the bindings that convert: true is stored as 1 and an empty optional as NULL. The
    // second row binds a filled optional, and empty text and blob values that must not become
    // NULL.
    db->execute(QStringLiteral("INSERT INTO r VALUES(?,?,?,?,?)"), {true, 2.5, QStringLiteral("héllo"), blob, absent});
    db->execute(QStringLiteral("INSERT INTO r VALUES(?,?,?,?,?)"),
                {std::optional<qint64>(-9), 3, QString(), QByteArray(), std::optional<QString>(QStringLiteral("x"))});

    // The window count has no alias, so it is read by position. It counts the whole result, giving
    // 2 in both rows.
    const auto rows = db->query(QStringLiteral("SELECT i, f, s, b, n, count(*) OVER () FROM r ORDER BY rowid"));
    ASSERT_EQ(rows.size(), 2);
    const SqliteRow &first = rows.at(0);
    EXPECT_EQ(first.integer("i"), 1);
    EXPECT_DOUBLE_EQ(first.real("f"), 2.5);
    EXPECT_EQ(first.text("s"), QStringLiteral("héllo"));
    EXPECT_EQ(first.blob("b"), blob);
    EXPECT_TRUE(first.isNull("n"));
    EXPECT_EQ(first.optionalText("n"), std::nullopt);
    EXPECT_EQ(first.optionalInteger("i"), 1);
    EXPECT_EQ(first.integer(5), 2) << "an unnamed expression by position";
    EXPECT_EQ(first.blob("s"), QStringLiteral("héllo").toUtf8()) << "text reads as its UTF-8 bytes";

    const SqliteRow &second = rows.at(1);
    EXPECT_EQ(second.integer(0), -9);
    EXPECT_DOUBLE_EQ(second.real("f"), 3.0) << "REAL affinity stores the integer as a real";
    // Qt treats null and empty strings as equal, so what this really checks is that the optional
    // holds a value. The blob check below works the same way.
    EXPECT_EQ(second.optionalText("s"), QString()) << "an empty text is not NULL";
    EXPECT_EQ(second.optionalBlob("b"), QByteArray()) << "an empty blob is not NULL";
    EXPECT_EQ(second.text("n"), QStringLiteral("x"));

    // 25 is SQLITE_RANGE, used for an unknown name and for a bad position alike. The six columns
    // are 0 to 5, so 6 is the first position past the end.
    EXPECT_EQ(sqliteErrorOf([&] { (void)first.text("missing"); }).resultCode(), 25);
    EXPECT_EQ(sqliteErrorOf([&] { (void)first.integer(6); }).resultCode(), 25);
    // 20 is SQLITE_MISMATCH. A plain getter refuses NULL, while optionalText() above turned the
    // same column into nullopt.
    EXPECT_EQ(sqliteErrorOf([&] { (void)first.text("n"); }).resultCode(), 20) << "NULL is not a text";
    EXPECT_EQ(sqliteErrorOf([&] { (void)first.integer("s"); }).resultCode(), 20);
    // A row can be built from names and values without a database. The text must be a number to
    // its last character: "12x" is refused rather than read as 12, while "-12" is accepted.
    EXPECT_EQ(sqliteErrorOf([&] { (void)SqliteRow({"t"}, {"12x"}).integer("t"); }).resultCode(), 20);
    EXPECT_EQ(SqliteRow({"t"}, {"-12"}).integer("t"), -12) << "a whole number in text";
    // Conversion goes one way: text may be read as an integer, but an integer is not turned into
    // text, and the real 2.5 is not cut down to 2.
    EXPECT_EQ(sqliteErrorOf([&] { (void)first.text("i"); }).resultCode(), 20);
    EXPECT_EQ(sqliteErrorOf([&] { (void)first.integer("f"); }).resultCode(), 20);

    // The i values are 1 and then -9, both below 5, so descending rowid order puts -9 first.
    EXPECT_EQ(db->integers(QStringLiteral("SELECT i FROM r WHERE i<? ORDER BY rowid DESC"), {5}), (QList<qint64>{-9, 1}));
    EXPECT_EQ(sqliteErrorOf([&] { (void)db->integers(QStringLiteral("SELECT f FROM r")); }).resultCode(), 20);
    EXPECT_EQ(sqliteErrorOf([&] { (void)db->integers(QStringLiteral("SELECT n FROM r")); }).resultCode(), 20)
        << "NULL is not an integer";
}

// The bytes of each row's first column, as blob() reads them, without building rows.
TEST_F(SqliteConnectionTest, BlobsAreVisitedInPlaceAsTheRowGetterReadsThem)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE v(x)"));
    const QByteArray withZeros("\x00\x01\xff\x00", 4);
    db->execute(QStringLiteral("INSERT INTO v VALUES(?),(?),(?),(?)"),
                {withZeros, QByteArray(), QStringLiteral("héllo 👋"), QString()});
    QList<QByteArray> visited;
    // A QByteArrayView does not own its bytes, so they are copied before the callback returns;
    // keeping the view itself could leave it dangling.
    db->forEachBlob(QStringLiteral("SELECT x FROM v ORDER BY rowid"), {},
                    [&](QByteArrayView bytes) { visited.append(bytes.toByteArray()); });
    QList<QByteArray> read;
    for (const SqliteRow &row : db->query(QStringLiteral("SELECT x FROM v ORDER BY rowid"))) {
        read.append(row.blob(0));
    }
    EXPECT_EQ(visited, read);
    EXPECT_EQ(visited, (QList<QByteArray>{withZeros, {}, QStringLiteral("héllo 👋").toUtf8(), {}}));

    // Only text and blobs may be visited. NULL does not count as empty bytes, and numbers are not
    // turned into text first, so all three give a mismatch.
    for (const char *other : {"NULL", "7", "2.5"}) {
        SCOPED_TRACE(other);
        const auto visit = [&] {
            db->forEachBlob(QStringLiteral("SELECT %1").arg(QLatin1String(other)), {}, [](QByteArrayView) {});
        };
        EXPECT_EQ(sqliteErrorOf(visit).resultCode(), 20);
    }
}

TEST_F(SqliteConnectionTest, BoundArgumentsStayData)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE x(v TEXT)"));
    // Spliced into the SQL, this text would close the literal and drop the table. Bound, it is
    // stored and compared as plain characters, so the lookup with the same value finds its one
    // row.
    const QString hostile = QStringLiteral("'); DROP TABLE x; --");
    db->execute(QStringLiteral("INSERT INTO x(v) VALUES(?)"), {hostile});
    const auto rows = db->query(QStringLiteral("SELECT v FROM x WHERE v=?"), {hostile});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().text("v"), hostile);
}

// Texts and blobs are bound without a copy, so each must still be whole when its statement runs:
// in a single statement, and in the later statements of a script, prepared after the first ran.
TEST_F(SqliteConnectionTest, TextsAndBlobsArriveWholeFromEveryStatementOfAScript)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE v(k INTEGER, t TEXT, b BLOB)"));
    // The cases run from empty values through NUL bytes and multi-byte characters to values of
    // thousands of bytes, so a wrong length or a buffer released too early would show up in the
    // comparison.
    const struct {
        QString text;
        QByteArray blob;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("plain"), QByteArray("\0\1\2", 3)},
        {QStringLiteral("Grüße, 東京 🌍 \u200d"), QByteArray(5000, '\xff')},
        {QString(4000, QChar(0x00e9)), QByteArray(1, '\0')},
    };
    qint64 key = 0;
    for (const auto &value : cases) {
        // The same values are stored twice: under 1 to 4 by a lone statement, and under -1 to -4
        // by the script below.
        db->execute(QStringLiteral("INSERT INTO v(k,t,b) VALUES(?,?,?)"), {++key, value.text, value.blob});
        // The DELETE matches no row. It is there to use up the first argument and to run before
        // the INSERT is prepared, so the INSERT must start from the second argument.
        db->execute(QStringLiteral("DELETE FROM v WHERE k=?;\nINSERT INTO v(k,t,b) VALUES(?,?,?)"),
                    {-key, -key, value.text, value.blob});
    }
    key = 0;
    for (const auto &value : cases) {
        ++key;
        for (const qint64 k : {key, -key}) {
            // typeof(b) is read as well because an empty blob must be stored as a blob, neither as
            // NULL nor as text.
            const auto row = db->queryOne(QStringLiteral("SELECT t,b,typeof(b) FROM v WHERE k=?"), {k});
            ASSERT_TRUE(row) << k;
            EXPECT_EQ(row->text(0), value.text) << k;
            EXPECT_EQ(row->blob(1), value.blob) << k;
            EXPECT_EQ(row->text(2), QStringLiteral("blob")) << k;
        }
    }
}

TEST_F(SqliteConnectionTest, ScriptsTakeArgumentsStatementByStatementAndCountsMustMatch)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY); CREATE TABLE u(k INTEGER);"
                               " INSERT INTO t(k) VALUES(1),(2); INSERT INTO u(k) VALUES(1),(2)"));
    // The arguments are shared out in statement order: 1 goes to the first DELETE and 2 to the
    // second. That leaves 2 in t and 1 in u, and a swap would leave the opposite.
    db->execute(QStringLiteral("DELETE FROM t WHERE k=?;\nDELETE FROM u WHERE k=?"), {1, 2});
    EXPECT_EQ(keys(*db), QList<qint64>{2});
    EXPECT_EQ(db->queryOne(QStringLiteral("SELECT k FROM u"))->integer(0), 1);

    // Too few and too many arguments both give 25, for execute() and query() alike.
    EXPECT_EQ(sqliteErrorOf([&] { db->execute(QStringLiteral("DELETE FROM t WHERE k=?"), {}); }).resultCode(), 25);
    EXPECT_EQ(sqliteErrorOf([&] { db->execute(QStringLiteral("DELETE FROM t WHERE k=?"), {1, 2}); }).resultCode(), 25);
    EXPECT_EQ(sqliteErrorOf([&] { (void)db->query(QStringLiteral("SELECT ?"), {}); }).resultCode(), 25);
    // execute() takes scripts, but query() takes a single statement and answers a second one with
    // 21, SQLITE_MISUSE.
    EXPECT_EQ(sqliteErrorOf([&] { (void)db->query(QStringLiteral("SELECT 1; SELECT 2")); }).resultCode(), 21);
    EXPECT_EQ(keys(*db), QList<qint64>{2}) << "a statement with too many arguments must not run";
}

TEST_F(SqliteConnectionTest, LastInsertRowIdChangesAndExtendedCodes)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT UNIQUE)"));
    db->execute(QStringLiteral("INSERT INTO t(k,v) VALUES(41,'a')"));
    // With k left out, SQLite assigns one more than the largest key, so 41 is followed by 42.
    db->execute(QStringLiteral("INSERT INTO t(v) VALUES('b')"));
    EXPECT_EQ(db->lastInsertRowId(), 42);
    // Changes both rows, which gives the count of 2 and turns 'a' into 'a!', the value the next
    // insert collides with.
    db->execute(QStringLiteral("UPDATE t SET v=v||'!'"));
    EXPECT_EQ(db->changes(), 2);

    const auto duplicate = sqliteErrorOf([&] { db->execute(QStringLiteral("INSERT INTO t(v) VALUES('a!')")); });
    EXPECT_EQ(duplicate.resultCode(), 19);
    // The low byte of an extended code is the primary code: 19 + 8 * 256 = 2067, and 2067 & 0xff
    // is 19 again.
    EXPECT_EQ(duplicate.extendedCode(), 19 | (8 << 8)) << "SQLITE_CONSTRAINT_UNIQUE";
}

TEST_F(SqliteConnectionTest, WriteBlockCommitsOrRollsBackAsAWhole)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY); INSERT INTO t(k) VALUES(1)"));

    // write() passes on what its callback returns, here the new rowid.
    const qint64 returned = db->write([](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(2)"));
        return w.lastInsertRowId();
    });
    EXPECT_EQ(returned, 2);

    // An exception that has nothing to do with the database also rolls back, and it reaches the
    // caller with its type unchanged. The insert of 3 disappears and the deleted 1 returns.
    EXPECT_THROW(db->write([](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(3)"));
        w.execute(QStringLiteral("DELETE FROM t WHERE k=1"));
        throw std::runtime_error("step failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(keys(*db), (QList<qint64>{1, 2}));

    // Inserting 4 succeeds before the duplicate key 1 fails, so a 4 in the table would mean that a
    // partial block had been kept.
    EXPECT_THROW(db->write([](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(4)"));
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(1)"));
    }),
                 SqliteError);
    EXPECT_EQ(keys(*db), (QList<qint64>{1, 2})) << "a database error rolls back the earlier statements";

    // The writing connection would see its own uncommitted rows, so a second one is needed to
    // prove the commit.
    auto other = open();
    EXPECT_EQ(keys(*other), (QList<qint64>{1, 2})) << "committed for other connections";
}

TEST_F(SqliteConnectionTest, NestedWriteIsASavepoint)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY)"));

    db->write([](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(1)"));
        // Catching the exception inside the outer block undoes only the inner work, the row 2. The
        // outer transaction stays usable, so 1 and the later nested 3 are both committed.
        try {
            w.write([](SqliteConnection &inner) {
                inner.execute(QStringLiteral("INSERT INTO t(k) VALUES(2)"));
                throw std::runtime_error("inner failed");
            });
        } catch (const std::runtime_error &) {
        }
        w.write([](SqliteConnection &inner) { inner.execute(QStringLiteral("INSERT INTO t(k) VALUES(3)")); });
    });
    EXPECT_EQ(keys(*db), (QList<qint64>{1, 3}));

    // Here the exception leaves both levels, so 4 is lost along with 5.
    EXPECT_THROW(db->write([](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(4)"));
        w.write([](SqliteConnection &inner) {
            inner.execute(QStringLiteral("INSERT INTO t(k) VALUES(5)"));
            throw std::runtime_error("inner failed");
        });
    }),
                 std::runtime_error);
    EXPECT_EQ(keys(*db), (QList<qint64>{1, 3})) << "an uncaught inner failure rolls back the whole block";
}

TEST_F(SqliteConnectionTest, ReadBlocksReadOnly)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY); INSERT INTO t(k) VALUES(1)"));

    EXPECT_EQ(db->read([](SqliteConnection &r) { return keys(r); }), QList<qint64>{1});
    // The refusal comes from the read block, not from how the file was opened, as this connection
    // can write. The error is 21 and no row is added.
    EXPECT_EQ(sqliteErrorOf([&] {
                  db->read([](SqliteConnection &r) { r.execute(QStringLiteral("INSERT INTO t(k) VALUES(2)")); });
              }).resultCode(),
              21);
    // Even an empty write block is refused, so the check happens on entering it and does not wait
    // for a statement that changes something.
    EXPECT_EQ(sqliteErrorOf([&] {
                  db->read([](SqliteConnection &r) { r.write([](SqliteConnection &) {}); });
              }).resultCode(),
              21);
    EXPECT_EQ(keys(*db), QList<qint64>{1});

    db->write([](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(2)"));
        EXPECT_EQ(w.read([](SqliteConnection &r) { return keys(r); }), (QList<qint64>{1, 2}))
            << "a read inside a write sees the write's changes";
        // Writing must work again here: the nested read may not leave the connection read-only for
        // the rest of the write block.
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(3)"));
    });
    EXPECT_EQ(keys(*db), (QList<qint64>{1, 2, 3}));
}

TEST_F(SqliteConnectionTest, RowVisitorMayRunTheSameStatementAgain)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY); INSERT INTO t(k) VALUES(1),(2),(3)"));
    const QString sql = QStringLiteral("SELECT k FROM t WHERE k>=? ORDER BY k");
    QList<qint64> seen;
    // The visitor runs the same SQL while the outer statement is still being stepped. Resetting
    // that statement for the inner query would upset the outer loop. Row 1 sees 3 rows from itself
    // on, row 2 sees 2 and row 3 sees 1, hence 1,3,2,2,3,1.
    db->forEachRow(sql, {1}, [&](const SqliteRow &row) {
        seen.append(row.integer("k"));
        seen.append(db->query(sql, {row.integer("k")}).size());
    });
    EXPECT_EQ(seen, (QList<qint64>{1, 3, 2, 2, 3, 1}));
    EXPECT_EQ(db->queryOne(sql, {4}), std::nullopt);
}

// The engine's own count of the memory it holds: this process has no other connection.
TEST_F(SqliteConnectionTest, ABlockReadingMorePagesThanTheCacheHoldsGivesTheCacheBack)
{
    {
        // Scoped so that the filling connection and its cache are gone before memory is measured.
        auto db = open();
        db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB)"));
        // Two rows to a page of 4 KiB: some 200 pages.
        db->write([](SqliteConnection &w) {
            for (int k = 0; k < 400; ++k) {
                w.execute(QStringLiteral("INSERT INTO t(k,v) VALUES(?,zeroblob(1500))"), {k});
            }
        });
    }
    auto db = open();
    // 64 pages.
    db->setPageCacheSize(256);
    // Measures after the read block has ended, since the test is about what stays held between
    // blocks. At two rows a page, 110 rows take about 55 pages and fit into 64, while 400 rows
    // take about 200 and do not.
    const auto readRows = [&](int count) {
        db->read([&](SqliteConnection &r) {
            r.forEachBlob(QStringLiteral("SELECT v FROM t WHERE k<?"), {count}, [](QByteArrayView) {});
        });
        return sqlite3_memory_used();
    };

    const sqlite3_int64 withinTheCache = readRows(110);
    ASSERT_GT(withinTheCache, 0) << "the engine counts its memory";
    // One page of 4096 bytes is allowed as slack, because the engine's total need not be identical
    // after two equal reads.
    EXPECT_GE(readRows(110) + 4096, withinTheCache) << "a read the cache holds keeps its pages there";
    // Memory must fall at least 24 pages, 98304 bytes, below the level of the small read. Merely
    // staying within the cache limit would not pass.
    EXPECT_LT(readRows(400) + 24 * 4096, withinTheCache) << "the whole table's pages are given back";
    EXPECT_GT(readRows(110), withinTheCache - 4096) << "and the cache fills again";
}

TEST_F(SqliteConnectionTest, ClosedConnectionRefusesEveryCall)
{
    auto db = open();
    db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY)"));
    // Closing from inside a block is refused with 21. The error ends the write block, and the
    // connection stays open and usable.
    EXPECT_EQ(sqliteErrorOf([&] { db->write([&](SqliteConnection &w) { w.close(); }); }).resultCode(), 21);
    EXPECT_FALSE(db->isClosed());

    db->close();
    // A second close is accepted and does nothing more.
    db->close();
    EXPECT_TRUE(db->isClosed());
    EXPECT_EQ(sqliteErrorOf([&] { (void)db->query(QStringLiteral("SELECT k FROM t")); }).resultCode(), 21);
    EXPECT_EQ(sqliteErrorOf([&] { db->read([](SqliteConnection &) {}); }).resultCode(), 21);
    EXPECT_EQ(sqliteErrorOf([&] { (void)db->changes(); }).resultCode(), 21);
}

TEST_F(SqliteConnectionTest, ReadOnlyConnectionReadsAndReportsThePageFigures)
{
    {
        auto db = open();
        db->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); INSERT INTO t(k) VALUES(1)"));
        // A blob of 20000 bytes does not fit into one 4096-byte page and spills onto several
        // others. Deleting its row puts those on the free list, which the page figures below rely
        // on.
        db->execute(QStringLiteral("INSERT INTO t(k,v) VALUES(2,zeroblob(20000)); DELETE FROM t WHERE k=2"));
    }
    SqliteConnection::Options options;
    options.mode = SqliteConnection::Mode::readOnly;
    // Sets the key and nothing else. The key has to be in place before the first read, for a
    // reader too.
    options.onOpen = [](SqliteConnection &c) { c.key(testKey('a')); };
    SqliteConnection reader(path, options);
    EXPECT_EQ(reader.mode(), SqliteConnection::Mode::readOnly);

    reader.read([](SqliteConnection &r) {
        EXPECT_EQ(keys(r), QList<qint64>{1});
        const qint64 pageSize = r.queryOne(QStringLiteral("PRAGMA page_size"))->integer(0);
        const qint64 pageCount = r.queryOne(QStringLiteral("PRAGMA page_count"))->integer(0);
        const qint64 freePages = r.queryOne(QStringLiteral("PRAGMA freelist_count"))->integer(0);
        EXPECT_EQ(pageSize, 4096);
        EXPECT_GT(freePages, 0) << "the deleted blob's pages";
        EXPECT_LT(freePages, pageCount);
    });
    // 8 is SQLITE_READONLY, which comes from the way the file was opened. It differs from the 21
    // given for writing inside a read block.
    EXPECT_EQ(sqliteErrorOf([&] { reader.execute(QStringLiteral("INSERT INTO t(k) VALUES(3)")); }).resultCode(), 8);

    // Neither a reader nor a plain writer makes a file that is not there.
    const QString missing = folder.file(QStringLiteral("missing.sqlite"));
    // The keying hook stays in options and only the mode changes. With no file to open, both modes
    // must fail with 14 and leave nothing behind.
    for (const auto mode : {SqliteConnection::Mode::readOnly, SqliteConnection::Mode::readWrite}) {
        options.mode = mode;
        EXPECT_EQ(sqliteErrorOf([&] { SqliteConnection none(missing, options); }).resultCode(), 14);
        EXPECT_FALSE(QFile::exists(missing));
    }
}

TEST_F(SqliteConnectionTest, BusyConnectionWaitsForTheOtherToCommit)
{
    auto first = open();
    first->execute(QStringLiteral("CREATE TABLE t(k INTEGER PRIMARY KEY)"));

    // Opened before the write block takes its lock, so that the failure below belongs to the write
    // and not to the open.
    SqliteConnection::Options impatient = keyedOptions(testKey('a'));
    impatient.busyTimeout = std::chrono::milliseconds(0);
    SqliteConnection immediate(path, impatient);

    std::promise<void> secondStarting;
    // Declared outside the block because it must be joined after the commit. Joining inside would
    // wait for a thread that is itself waiting for this lock, until its busy timeout ran out.
    std::thread second;
    // An exception that escapes a thread function ends the process, so the thread stores it here
    // for the test to check.
    std::exception_ptr secondFailure;
    first->write([&](SqliteConnection &w) {
        w.execute(QStringLiteral("INSERT INTO t(k) VALUES(1)"));
        // The callback is empty and still gets 5, SQLITE_BUSY: the lock is requested when a write
        // block begins, not at its first change.
        EXPECT_EQ(sqliteErrorOf([&] { immediate.write([](SqliteConnection &) {}); }).resultCode(), 5)
            << "without a timeout the lock is refused at once";

        second = std::thread([&] {
            secondStarting.set_value();
            try {
                // The thread opens a connection of its own, with the default timeout, so it can
                // wait for the first one to commit.
                auto db = open();
                db->write([](SqliteConnection &v) { v.execute(QStringLiteral("INSERT INTO t(k) VALUES(2)")); });
            } catch (...) {
                secondFailure = std::current_exception();
            }
        });
        // Holds the block open until the thread is running. It does not wait for the thread to
        // reach the lock, which would need the commit that follows.
        secondStarting.get_future().wait();
    });
    // The join also makes it valid to read secondFailure, which the thread writes without a lock.
    second.join();
    EXPECT_FALSE(secondFailure);
    EXPECT_EQ(keys(*first), (QList<qint64>{1, 2}));
}

} // namespace
