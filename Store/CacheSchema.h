#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvane {

class SqliteMigrator;

// The cache's file format: its migrations, each a script run in one transaction and recorded under
// its identifier. The schema only moves forward, and the identifiers are part of the format.
class CacheSchema final {
public:
    CacheSchema() = delete;

    struct Migration {
        QString identifier;
        QString script;
    };

    // Every migration this version knows, in the order they apply.
    [[nodiscard]] static const QList<Migration> &migrations();
    // Their identifiers: a file that records any other was written by a newer version.
    [[nodiscard]] static QStringList knownMigrations();

    // Registers the migrations from `first` up to, not including, `end` (indexes into migrations()).
    static void registerMigrations(SqliteMigrator &migrator, qsizetype first, qsizetype end);
};

} // namespace orvane
