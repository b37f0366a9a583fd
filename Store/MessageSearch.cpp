#include "Store/MessageSearch.h"

#include "Platform/Json.h"
#include "Platform/Text.h"
#include "Store/SqliteConnection.h"

#include <QStringList>

namespace orvane {

namespace {

QStringList words(const QString &text)
{
    QStringList pieces;
    QList<char32_t> current;
    const auto flush = [&] {
        if (!current.isEmpty()) {
            pieces.append(QString::fromUcs4(current.constData(), current.size()));
            current.clear();
        }
    };
    for (const char32_t codePoint : text.toUcs4()) {
        // The full-text engine reads its query only up to a NUL; its tokenizer splits text there.
        if (text::isWhitespaceOrNewline(codePoint) || codePoint == 0) {
            flush();
        } else {
            current.append(codePoint);
        }
    }
    flush();
    return pieces;
}

ChatMessage decode(const QByteArray &value)
{
    return ChatMessage::fromJson(JsonReader::parse(value));
}

} // namespace

QString MessageSearch::fullTextQuery(const QString &text)
{
    QStringList quoted;
    for (QString word : words(text)) {
        quoted.append(u'"' + word.replace(u'"', QStringLiteral("\"\"")) + u'"');
    }
    return quoted.join(QStringLiteral(" AND "));
}

QList<ChatMessage> MessageSearch::run(SqliteConnection &db, const SearchFilter &filter, Timestamp now,
                                      const CacheLimits &limits)
{
    const QString query = fullTextQuery(filter.text);

    // A common text is found faster by walking the newest messages and testing each against its
    // matches; a rare one by starting from its matches. The probe stops counting past the threshold.
    bool walkTimeIndex = true;
    if (!query.isEmpty()) {
        const auto probe = db.queryOne(
            QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM message_fts WHERE message_fts MATCH ? LIMIT ?)"),
            {query, limits.searchPlanThreshold + 1});
        walkTimeIndex = probe && probe->optionalInteger(0).value_or(0) > limits.searchPlanThreshold;
    }

    // SQLite tests the conditions in the order written. The filters compare columns of the row at
    // hand, so they come first; the lease and full-text tests look values up in sets built from
    // subqueries and are only reached by the rows that pass the filters. A narrow filter over the
    // time index would otherwise pay both lookups for every message it walks.
    const double t = now.secondsSince1970();
    QString conditions = QStringLiteral(" WHERE m.created>?");
    QList<SqliteValue> arguments{t - limits.retentionAge};
    if (filter.spaceID) {
        conditions += QStringLiteral(" AND m.space=?");
        arguments.append(*filter.spaceID);
    }
    if (filter.senderID) {
        conditions += QStringLiteral(" AND m.sender=?");
        arguments.append(*filter.senderID);
    }
    if (filter.after) {
        conditions += QStringLiteral(" AND m.created>?");
        arguments.append(filter.after->secondsSince1970());
    }
    if (filter.before) {
        conditions += QStringLiteral(" AND m.created<?");
        arguments.append(filter.before->secondsSince1970());
    }
    if (filter.hasAttachment) {
        conditions += QStringLiteral(" AND m.attachment=1");
    }
    if (filter.hasLink) {
        conditions += QStringLiteral(" AND m.link=1");
    }
    conditions += QStringLiteral(" AND m.space IN (SELECT space FROM leases WHERE validated>? AND validated<=?)");
    arguments.append(t - CacheLimits::leaseDuration);
    arguments.append(t);

    QString sql = QStringLiteral("WITH matches AS MATERIALIZED (SELECT m.rowid,m.created,m.id FROM messages m");
    sql += walkTimeIndex ? QStringLiteral(" INDEXED BY messages_search_metadata")
                         : QStringLiteral(" JOIN message_fts f ON f.rowid=m.rowid");
    sql += conditions;
    if (!query.isEmpty()) {
        sql += walkTimeIndex
            ? QStringLiteral(" AND m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?)")
            : QStringLiteral(" AND message_fts MATCH ?");
        arguments.append(query);
    }
    sql += QStringLiteral(" ORDER BY m.created DESC,m.id LIMIT %1)"
                          " SELECT m.value FROM matches r JOIN messages m ON m.rowid=r.rowid"
                          " ORDER BY r.created DESC,r.id")
               .arg(resultLimit);

    QList<ChatMessage> results;
    db.forEachRow(sql, arguments, [&](const SqliteRow &row) { results.append(decode(row.blob(0))); });
    return results;
}

} // namespace orvane
