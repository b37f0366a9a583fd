/*
 * Defines the cache's tables, indexes and triggers as an ordered list of SQL scripts and passes a
 * chosen run of them to a migrator. The list is the single source: the identifiers and the
 * registered steps are both read from it, so they cannot drift apart. Position matters, because
 * later scripts build on objects that earlier ones create. A change of format therefore belongs in
 * a new entry at the end.
 */
#include "Store/CacheSchema.h"

#include "Store/SqliteConnection.h"
#include "Store/SqliteMigrator.h"

namespace orvane {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. C++ makes that first initialisation safe across threads.
const QList<CacheSchema::Migration> &CacheSchema::migrations()
{
    // In v1, message_fts keeps its own copy of each body and is tied to messages by rowid alone,
    // so the triggers must cover insert, delete and update or searches would hit stale text. v4
    // drops the update trigger by the name v1 gave it, so it cannot run before v1. Its WHEN test
    // can use a plain != because body is NOT NULL: the comparison never yields NULL.
    static const QList<Migration> all{
        {QStringLiteral("v1"),
         QStringLiteral(
             "CREATE TABLE objects(kind TEXT NOT NULL, id TEXT NOT NULL, value BLOB NOT NULL, PRIMARY KEY(kind,id));\n"
             "CREATE TABLE messages(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, space TEXT NOT NULL, "
             "thread TEXT, sender TEXT NOT NULL, created REAL NOT NULL, body TEXT NOT NULL, "
             "attachment INTEGER NOT NULL, link INTEGER NOT NULL, value BLOB NOT NULL);\n"
             "CREATE INDEX messages_space ON messages(space,thread,created);\n"
             "CREATE VIRTUAL TABLE message_fts USING fts5(body);\n"
             "CREATE TRIGGER message_insert AFTER INSERT ON messages BEGIN INSERT INTO message_fts(rowid,body) "
             "VALUES(new.rowid,new.body); END;\n"
             "CREATE TRIGGER message_delete AFTER DELETE ON messages BEGIN DELETE FROM message_fts WHERE "
             "rowid=old.rowid; END;\n"
             "CREATE TRIGGER message_update AFTER UPDATE ON messages BEGIN DELETE FROM message_fts WHERE "
             "rowid=old.rowid; INSERT INTO message_fts(rowid,body) VALUES(new.rowid,new.body); END;\n"
             "CREATE TABLE leases(space TEXT PRIMARY KEY, validated REAL NOT NULL);\n"
             "CREATE TABLE tombstones(id TEXT PRIMARY KEY);")},
        {QStringLiteral("v2-access-generation"),
         QStringLiteral("CREATE TABLE access_generations(space TEXT PRIMARY KEY, generation INTEGER NOT NULL, "
                        "blocked INTEGER NOT NULL)")},
        {QStringLiteral("v3-search-metadata"),
         QStringLiteral("CREATE INDEX messages_search_metadata ON messages(created DESC,id,space,sender,attachment,link)")},
        // Rewriting a message's stored value alone (new sender names) must not rebuild its
        // full-text entry.
        {QStringLiteral("v4-identity-metadata"),
         QStringLiteral("DROP TRIGGER message_update;\n"
                        "CREATE TRIGGER message_update AFTER UPDATE OF body ON messages WHEN old.body != new.body\n"
                        "BEGIN DELETE FROM message_fts WHERE rowid=old.rowid; INSERT INTO message_fts(rowid,body) "
                        "VALUES(new.rowid,new.body); END;")},
        // A filtered search walks an index that leads with its filter and holds every column it
        // tests, so it reads only the filter's own rows. Times ascend and ids descend: walked
        // backwards that is the search's order, and new messages append at the end of each index,
        // which keeps its pages full.
        {QStringLiteral("v5-search-filters"),
         QStringLiteral("CREATE INDEX messages_space_cover ON messages(space,created,id DESC,sender,attachment,"
                        "link);\n"
                        "CREATE INDEX messages_sender_cover ON messages(sender,created,id DESC,space,attachment,"
                        "link);\n"
                        "CREATE INDEX messages_link_cover ON messages(created,id DESC,space,sender,attachment) "
                        "WHERE link=1;\n"
                        "CREATE INDEX messages_attachment_cover ON messages(created,id DESC,space,sender,link) "
                        "WHERE attachment=1;")},
    };
    return all;
}

// Builds a new list on each call, in the order of migrations().
QStringList CacheSchema::knownMigrations()
{
    QStringList identifiers;
    for (const Migration &migration : migrations()) {
        identifiers.append(migration.identifier);
    }
    return identifiers;
}

// The range is half open: 0 and 2 register v1 and v2-access-generation, while 2 and 5 register the
// remaining three. An empty range registers nothing. Both bounds must lie within the list, since
// at() does not tolerate an index outside it.
void CacheSchema::registerMigrations(SqliteMigrator &migrator, qsizetype first, qsizetype end)
{
    for (qsizetype index = first; index < end; ++index) {
        // The lambda captures its own QString, so it does not depend on the loop or the index when
        // the migrator runs it. Qt shares the text, so the copy is cheap.
        const QString script = migrations().at(index).script;
        migrator.registerMigration(migrations().at(index).identifier,
                                   [script](SqliteConnection &db) { db.execute(script); });
    }
}

} // namespace orvane
