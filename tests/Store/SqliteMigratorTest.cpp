/*
 * Runs migrations against real keyed database files and checks which ones run, in what order, and
 * what is left after a failure. Migrations built by creating() add their table's name to a list in
 * the fixture, while applied identifiers are read back from the database, so tests can compare
 * what ran with what was recorded. Registrations live in the migrator object and identifiers in
 * the file, which is why tests stand in for another program version by building a second migrator
 * over the same file.
 */
#include "Store/SqliteConnection.h"
#include "Store/SqliteError.h"
#include "Store/SqliteMigrator.h"
#include "SqliteTestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvane;
using orvane::testing::DatabaseFolder;
using orvane::testing::keyedOptions;
using orvane::testing::testKey;

namespace {

class SqliteMigratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    std::unique_ptr<SqliteConnection> open()
    {
        // The path and key are the same on every call, so a later open() in a test reaches what an
        // earlier one stored.
        return std::make_unique<SqliteConnection>(folder.file(), keyedOptions(testKey('m')));
    }

    // A migration that notes its run and creates a table named after it.
    SqliteMigrator::Migration creating(const QString &table)
    {
        // Holds a pointer to the fixture but its own copy of the name. The name is put into the
        // SQL text because SQLite cannot bind a table name.
        return [this, table](SqliteConnection &db) {
            // Noted before the SQL runs and not undone by a rollback, so the list shows attempts,
            // not successes.
            ran.append(table);
            db.execute(QStringLiteral("CREATE TABLE %1(k INTEGER)").arg(table));
        };
    }

    static bool hasTable(SqliteConnection &db, const QString &table)
    {
        return db
            .queryOne(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"), {table})
            .has_value();
    }

    DatabaseFolder folder;
    QStringList ran;
};

TEST_F(SqliteMigratorTest, AppliesInOrderOnceAcrossReopen)
{
    {
        auto db = open();
        SqliteMigrator migrator;
        migrator.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
        // Depends on the table made by v1, so running the two out of order would fail.
        migrator.registerMigration(QStringLiteral("v2"), [this](SqliteConnection &db) {
            ran.append(QStringLiteral("two"));
            db.execute(QStringLiteral("INSERT INTO one(k) VALUES(?)"), {1});
        });
        EXPECT_TRUE(migrator.appliedIdentifiers(*db).isEmpty());
        migrator.migrate(*db);
        // The repeated run must do nothing: running v1 again would fail on the existing table, and
        // the list would grow.
        migrator.migrate(*db);
        EXPECT_EQ(ran, (QStringList{"one", "two"}));
        EXPECT_EQ(migrator.appliedIdentifiers(*db), (QSet<QString>{"v1", "v2"}));
    }

    auto db = open();
    SqliteMigrator later;
    later.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
    // This body differs from the v2 that already ran. Only the identifier decides, so "never" must
    // not show up in the list.
    later.registerMigration(QStringLiteral("v2"), creating(QStringLiteral("never")));
    later.registerMigration(QStringLiteral("v3"), creating(QStringLiteral("three")));
    later.migrate(*db);
    EXPECT_EQ(ran, (QStringList{"one", "two", "three"})) << "only the new migration runs";
    EXPECT_EQ(later.appliedIdentifiers(*db), (QSet<QString>{"v1", "v2", "v3"}));
    // One row shows that the insert made by the first v2 was not repeated.
    EXPECT_EQ(db->queryOne(QStringLiteral("SELECT count(*) FROM one"))->integer(0), 1);
}

TEST_F(SqliteMigratorTest, ReportsIdentifiersOfANewerVersion)
{
    {
        auto db = open();
        SqliteMigrator newer;
        newer.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
        newer.registerMigration(QStringLiteral("v9-future"), creating(QStringLiteral("future")));
        newer.migrate(*db);
    }

    SqliteConnection::Options readOnly = keyedOptions(testKey('m'), SqliteConnection::Mode::readOnly);
    SqliteConnection reader(folder.file(), readOnly);
    SqliteMigrator older;
    older.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
    // v9-future is reported although this migrator never registered it, because the answer comes
    // from the file. A caller can thus notice a database written by a newer version.
    EXPECT_EQ(older.appliedIdentifiers(reader), (QSet<QString>{"v1", "v9-future"}));
}

TEST_F(SqliteMigratorTest, ReadingIdentifiersOfANewFileCreatesNothing)
{
    {
        // Creates the file and closes it again, as a read-only open would not create it.
        auto db = open();
    }
    SqliteConnection reader(folder.file(), keyedOptions(testKey('m'), SqliteConnection::Mode::readOnly));
    SqliteMigrator migrator;
    migrator.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
    // No migration has run, so a missing bookkeeping table must count as an empty set and not as
    // an error.
    EXPECT_TRUE(migrator.appliedIdentifiers(reader).isEmpty());
    EXPECT_FALSE(hasTable(reader, QString::fromLatin1(SqliteMigrator::tableName)));
}

TEST_F(SqliteMigratorTest, FailedMigrationRollsBackAndStopsTheRun)
{
    auto db = open();
    SqliteMigrator failing;
    failing.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
    // The first statement succeeds and the second names a missing table, so there is real work to
    // undo: table two must be gone afterwards. v1 stays, because it was committed on its own.
    failing.registerMigration(QStringLiteral("v2"), [](SqliteConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE two(k INTEGER)"));
        db.execute(QStringLiteral("INSERT INTO missing(k) VALUES(1)"));
    });
    failing.registerMigration(QStringLiteral("v3"), creating(QStringLiteral("three")));
    EXPECT_THROW(failing.migrate(*db), SqliteError);
    EXPECT_EQ(failing.appliedIdentifiers(*db), QSet<QString>{"v1"});
    EXPECT_TRUE(hasTable(*db, QStringLiteral("one")));
    EXPECT_FALSE(hasTable(*db, QStringLiteral("two")));
    EXPECT_FALSE(hasTable(*db, QStringLiteral("three")));

    SqliteMigrator mended;
    mended.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
    mended.registerMigration(QStringLiteral("v2"), creating(QStringLiteral("two")));
    mended.registerMigration(QStringLiteral("v3"), creating(QStringLiteral("three")));
    // Resumes at v2. The failed body never wrote to the list and v3 was not reached, so each name
    // appears once.
    mended.migrate(*db);
    EXPECT_EQ(ran, (QStringList{"one", "two", "three"}));
}

TEST_F(SqliteMigratorTest, IdentifierRegisteredTwiceIsRefused)
{
    SqliteMigrator migrator;
    migrator.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("one")));
    // The refusal comes at registration, before any database is involved.
    try {
        migrator.registerMigration(QStringLiteral("v1"), creating(QStringLiteral("again")));
        ADD_FAILURE() << "accepted twice";
    } catch (const SqliteError &error) {
        EXPECT_EQ(error.resultCode(), 21);
    }
}

} // namespace
