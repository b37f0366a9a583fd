#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace orvane {

class SqliteConnection;

// Named schema migrations, applied once each, in the order of registration. Each runs in its own
// write block, and its identifier is recorded in the table "orvane_migrations" in the same
// transaction, so a failed migration leaves neither its changes nor its record.
class SqliteMigrator final {
public:
    using Migration = std::function<void(SqliteConnection &)>;

    static constexpr const char *tableName = "orvane_migrations";

    // Throws SqliteError (result code 21) for an identifier registered before.
    void registerMigration(const QString &identifier, Migration migration);

    // Every identifier the file records, also those that no registered migration has (a file
    // written by a newer version). Empty for a new file. Changes nothing, so a read-only
    // connection can ask.
    [[nodiscard]] QSet<QString> appliedIdentifiers(SqliteConnection &connection) const;

    // Applies every registered migration not yet recorded. A migration that throws stops the
    // run with its error; the ones before it stay applied.
    void migrate(SqliteConnection &connection) const;

private:
    struct Entry {
        QString identifier;
        Migration migration;
    };
    QList<Entry> m_migrations;
};

} // namespace orvane
