/*
 * Brings a database up to date by running, in registration order, the migrations whose identifiers
 * its table does not hold yet. Registration fills the list; migrate() reads the applied set once,
 * then gives each remaining entry its own write block. Outside an enclosing block, a migration
 * that throws leaves the earlier ones committed and the later ones unrun.
 */
#include "Store/SqliteMigrator.h"

#include "Store/SqliteConnection.h"
#include "Store/SqliteError.h"

#include <algorithm>
#include <utility>

namespace orvane {

void SqliteMigrator::registerMigration(const QString &identifier, Migration migration)
{
    const bool known = std::any_of(m_migrations.cbegin(), m_migrations.cend(),
                                   [&](const Entry &entry) { return entry.identifier == identifier; });
    if (known) {
        throw SqliteError(SqliteError::misuse, QStringLiteral("migration \"%1\" is registered twice").arg(identifier));
    }
    m_migrations.append(Entry{identifier, std::move(migration)});
}

QSet<QString> SqliteMigrator::appliedIdentifiers(SqliteConnection &connection) const
{
    return connection.read([](SqliteConnection &db) {
        QSet<QString> applied;
        // Before the first migration the table does not exist and selecting from it would throw,
        // so the set stays empty.
        const auto table = db.queryOne(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
                                       {tableName});
        if (table) {
            db.forEachRow(QStringLiteral("SELECT identifier FROM %1").arg(QLatin1String(tableName)), {},
                          [&](const SqliteRow &row) { applied.insert(row.text(0)); });
        }
        return applied;
    });
}

void SqliteMigrator::migrate(SqliteConnection &connection) const
{
    const QSet<QString> applied = appliedIdentifiers(connection);
    const QString table = QLatin1String(tableName);
    for (const Entry &entry : m_migrations) {
        if (applied.contains(entry.identifier)) {
            continue;
        }
        // The block takes the write lock before the check inside it, so no other connection can
        // apply this entry in between.
        connection.write([&](SqliteConnection &db) {
            db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(identifier TEXT NOT NULL PRIMARY KEY)").arg(table));
            // Another connection to the file may have migrated since the identifiers were read.
            if (db.queryOne(QStringLiteral("SELECT 1 FROM %1 WHERE identifier=?").arg(table), {entry.identifier})) {
                return;
            }
            entry.migration(db);
            // Shares the transaction with the migration's changes, so both are kept or neither is.
            db.execute(QStringLiteral("INSERT INTO %1(identifier) VALUES(?)").arg(table), {entry.identifier});
        });
    }
}

} // namespace orvane
