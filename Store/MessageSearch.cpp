#include "Store/MessageSearch.h"

#include "Platform/Text.h"
#include "Store/SqliteConnection.h"
#include "Store/StoredMessage.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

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

// Row ids as a JSON array, the one argument that lists them all to a statement.
QString jsonList(const QList<qint64> &rowids)
{
    QString list(u'[');
    for (const qint64 rowid : rowids) {
        if (list.size() > 1) {
            list += u',';
        }
        list += QString::number(rowid);
    }
    return list + u']';
}

// The index a search walks newest first: the one that leads with the narrowest of its filters, so
// that it reads only that filter's rows and tests the others from the index itself. It is always
// named, since the planner of a file without statistics picks plans a hundred times slower.
QString walkedIndex(const SearchFilter &filter)
{
    if (filter.spaceID) {
        return QStringLiteral("messages_space_cover");
    }
    if (filter.senderID) {
        return QStringLiteral("messages_sender_cover");
    }
    if (filter.hasLink) {
        return QStringLiteral("messages_link_cover");
    }
    if (filter.hasAttachment) {
        return QStringLiteral("messages_attachment_cover");
    }
    return QStringLiteral("messages_search_metadata");
}

// How many of the newest matches of a text the probe counts, of at most `limit + 1`.
QString probeSql()
{
    return QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM message_fts WHERE message_fts MATCH ? ORDER BY rowid "
                          "DESC LIMIT ?)");
}

// The filters' conditions on the messages `m`, with their arguments.
struct Conditions {
    QString sql;
    QList<SqliteValue> arguments;
};

Conditions conditionsOf(const SearchFilter &filter, Timestamp now, const CacheLimits &limits)
{
    // SQLite tests the conditions in the order written. The filters compare columns of the row at
    // hand, so they come first; the lease and full-text tests look values up elsewhere and are only
    // reached by the rows that pass the filters. A narrow filter over the walked index would
    // otherwise pay both lookups for every message it walks.
    const double t = now.secondsSince1970();
    Conditions conditions{QStringLiteral(" WHERE m.created>?"), {t - limits.retentionAge}};
    if (filter.spaceID) {
        conditions.sql += QStringLiteral(" AND m.space=?");
        conditions.arguments.append(*filter.spaceID);
    }
    if (filter.senderID) {
        conditions.sql += QStringLiteral(" AND m.sender=?");
        conditions.arguments.append(*filter.senderID);
    }
    if (filter.after) {
        conditions.sql += QStringLiteral(" AND m.created>?");
        conditions.arguments.append(filter.after->secondsSince1970());
    }
    if (filter.before) {
        conditions.sql += QStringLiteral(" AND m.created<?");
        conditions.arguments.append(filter.before->secondsSince1970());
    }
    if (filter.hasAttachment) {
        conditions.sql += QStringLiteral(" AND m.attachment=1");
    }
    if (filter.hasLink) {
        conditions.sql += QStringLiteral(" AND m.link=1");
    }
    // The row's own lease, looked up by its key. A set of every valid lease would be built anew by
    // each statement, and a workspace of 100,000 conversations makes that cost more than a frame.
    conditions.sql += QStringLiteral(
        " AND EXISTS (SELECT 1 FROM leases l WHERE l.space=m.space AND l.validated>? AND l.validated<=?)");
    conditions.arguments.append(t - CacheLimits::leaseDuration);
    conditions.arguments.append(t);
    return conditions;
}

// The FROM and WHERE clauses of a walk of the filter's index.
QString walkOf(const SearchFilter &filter, const Conditions &conditions)
{
    return QStringLiteral(" FROM messages m INDEXED BY ") + walkedIndex(filter) + conditions.sql;
}

// The rows of a walk, newest first; the last argument is their most.
QString sliceSql(const QString &walk)
{
    return QStringLiteral("SELECT m.rowid") + walk + QStringLiteral(" ORDER BY m.created DESC,m.id LIMIT ?");
}

} // namespace

QString MessageSearch::fullTextQuery(SqliteConnection &db, const QString &text)
{
    QStringList quoted;
    for (QString word : words(text)) {
        // A word in which the index's tokenizer finds no token (an emoji, punctuation, a letter it
        // does not know) would be a phrase without tokens, which matches nothing and so would
        // empty the whole search ("great 👍" finding nothing).
        if (!db.hasFullTextToken(word))
            continue;
        quoted.append(u'"' + word.replace(u'"', QStringLiteral("\"\"")) + u'"');
    }
    return quoted.join(QStringLiteral(" AND "));
}

QList<ChatMessage> MessageSearch::run(SqliteConnection &db, const SearchFilter &filter, Timestamp now,
                                      const CacheLimits &limits)
{
    const QString query = fullTextQuery(db, filter.text);
    // Words were typed but none can be found in the index: nothing matches.
    if (query.isEmpty() && !words(filter.text).isEmpty())
        return {};

    // A common text is found faster by walking the newest messages and testing each against its
    // matches; a rare one by starting from its matches. The probe stops counting past the threshold.
    // It counts from the newest matches, whose pages the walk reads next.
    bool walkIndex = true;
    if (!query.isEmpty()) {
        const auto probe = db.queryOne(probeSql(), {query, limits.searchPlanThreshold + 1});
        walkIndex = probe && probe->optionalInteger(0).value_or(0) > limits.searchPlanThreshold;
    }

    const Conditions conditions = conditionsOf(filter, now, limits);
    QList<SqliteValue> arguments = conditions.arguments;
    const QString walk = walkOf(filter, conditions);
    if (walkIndex && !query.isEmpty()) {
        if (auto newest = newestAmongFirstWalked(db, query, walk, arguments, limits)) {
            return std::move(*newest);
        }
    }

    QString sql = QStringLiteral("WITH matches AS MATERIALIZED (SELECT m.rowid,m.created,m.id");
    // Without NOT INDEXED the planner would rather walk a filter's index and test every row
    // against the text than start from the text's few matches.
    sql += walkIndex ? walk
                     : QStringLiteral(" FROM messages m NOT INDEXED JOIN message_fts f ON f.rowid=m.rowid") + conditions.sql;
    if (!query.isEmpty()) {
        sql += walkIndex
            ? QStringLiteral(" AND m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?)")
            : QStringLiteral(" AND message_fts MATCH ?");
        arguments.append(query);
    }
    sql += QStringLiteral(" ORDER BY m.created DESC,m.id LIMIT %1)"
                          " SELECT m.value FROM matches r JOIN messages m ON m.rowid=r.rowid"
                          " ORDER BY r.created DESC,r.id")
               .arg(resultLimit);

    QList<ChatMessage> results;
    db.forEachRow(sql, arguments, [&](const SqliteRow &row) { results.append(StoredMessage::decode(row.blob(0))); });
    return results;
}

std::optional<QList<ChatMessage>> MessageSearch::newestAmongFirstWalked(SqliteConnection &db, const QString &query,
                                                                       const QString &walk,
                                                                       const QList<SqliteValue> &arguments,
                                                                       const CacheLimits &limits)
{
    // A common text matches many of the newest messages, so its result lies within the first rows
    // of the walked index. Walking them in slices, each tested against the text, spares collecting
    // every match of the text. The slices follow one another in the index order (newest first,
    // equal times by id), so the rows chosen are the ones the full walk would choose. A text the
    // first slices do not satisfy takes the full walk.
    // The rows after the last one walked: older, or as old with a greater id.
    const QString nextSliceSql = sliceSql(walk + QStringLiteral(" AND m.created<=? AND (m.created<? OR m.id>?)"));

    QList<qint64> chosen;
    qint64 walkedCount = 0;
    qint64 sliceSize = limits.searchFirstWalk;
    std::optional<std::pair<double, QString>> last;
    for (int slice = 0; slice < maximumSlices; ++slice) {
        QList<SqliteValue> sliceArguments = arguments;
        if (last) {
            sliceArguments.append(last->first);
            sliceArguments.append(last->first);
            sliceArguments.append(last->second);
        }
        sliceArguments.append(sliceSize);
        const QList<qint64> walked = db.integers(last ? nextSliceSql : sliceSql(walk), sliceArguments);
        if (!walked.isEmpty()) {
            const auto row = db.queryOne(QStringLiteral("SELECT created,id FROM messages WHERE rowid=?"), {walked.last()});
            last.emplace(row->real(0), row->text(1));
        }
        walkedCount += walked.size();
        for (const qint64 rowid : matchingRows(db, query, walked)) {
            if (chosen.size() == resultLimit) {
                break;
            }
            chosen.append(rowid);
        }
        if (chosen.size() == resultLimit || walked.size() < sliceSize) {
            return valuesOf(db, chosen);
        }
        // The next slice is sized by the share of matches seen so far, with room to spare.
        const qint64 missing = resultLimit - chosen.size();
        sliceSize = chosen.isEmpty()
            ? sliceSize * 4
            : std::max(limits.searchFirstWalk / 4, missing * walkedCount / chosen.size() * 5 / 4);
    }
    return std::nullopt;
}

QList<qint64> MessageSearch::matchingRows(SqliteConnection &db, const QString &query, const QList<qint64> &walked)
{
    QList<qint64> matching;
    if (walked.isEmpty()) {
        return matching;
    }
    const auto [lowest, highest] = std::minmax_element(walked.cbegin(), walked.cend());
    // Looking one row up costs about as much as reading 150 matches of a range. The rows of a
    // narrow filter lie far apart, and a range over them would read most of the text's matches.
    QList<qint64> found;
    if (walked.size() <= rowByRowLimit || *highest - *lowest > rowByRowGap * walked.size()) {
        // The engine looks each listed row up on its own.
        found = db.integers(QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH ? AND rowid IN "
                                           "(SELECT value FROM json_each(?))"),
                            {query, jsonList(walked)});
        std::sort(found.begin(), found.end());
    } else {
        // Rows come in ascending row id order.
        found = db.integers(
            QStringLiteral("SELECT rowid FROM message_fts WHERE message_fts MATCH ? AND rowid>=? AND rowid<=?"),
            {query, *lowest, *highest});
    }
    for (const qint64 rowid : walked) {
        if (std::binary_search(found.cbegin(), found.cend(), rowid)) {
            matching.append(rowid);
        }
    }
    return matching;
}

void MessageSearch::readAhead(SqliteConnection &db, Timestamp now, const CacheLimits &limits)
{
    // The newest rows, which the first slice of a search without filters walks, through the
    // statement that walks them. Only the first slice: the worker is busy for as long as this
    // reads (four slices took four times as long), and a common text finds its 500 there.
    const SearchFilter unfiltered;
    const Conditions conditions = conditionsOf(unfiltered, now, limits);
    QList<SqliteValue> arguments = conditions.arguments;
    arguments.append(limits.searchFirstWalk);
    const QList<qint64> newest = db.integers(sliceSql(walkOf(unfiltered, conditions)), arguments);
    // Their messages, whose values a search returns.
    (void)db.integers(QStringLiteral("SELECT length(value) FROM messages WHERE rowid IN (SELECT value FROM json_each(?))"),
                      {jsonList(newest)});
    // Any word serves: looking it up reads the full-text index's structure and the pages every
    // lookup passes through.
    (void)db.queryOne(probeSql(), {QStringLiteral("\"0\""), limits.searchPlanThreshold + 1});
}

QList<ChatMessage> MessageSearch::valuesOf(SqliteConnection &db, const QList<qint64> &rowids)
{
    // One statement for all the rows: a statement per row costs more than reading the row.
    QHash<qint64, qsizetype> positions;
    positions.reserve(rowids.size());
    for (qsizetype position = 0; position < rowids.size(); ++position) {
        positions.insert(rowids.at(position), position);
    }
    QList<QByteArray> values(rowids.size());
    db.forEachRow(QStringLiteral("SELECT rowid,value FROM messages WHERE rowid IN (SELECT value FROM json_each(?))"),
                  {jsonList(rowids)},
                  [&](const SqliteRow &row) { values[positions.value(row.integer(0))] = row.blob(1); });
    QList<ChatMessage> results;
    results.reserve(values.size());
    for (const QByteArray &value : values) {
        results.append(StoredMessage::decode(value));
    }
    return results;
}

} // namespace orvane
