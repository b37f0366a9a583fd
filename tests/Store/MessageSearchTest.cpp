/*
 * Checks the full-text search over cached messages: how typed text becomes a query, which messages
 * the filters let through, and that the different ways of running a search agree. Matches come
 * newest first, ties ordered by ID, at most 500, from spaces with a current lease and within 90
 * days. The fixture's limits decide which path a search takes and are applied by opening the cache
 * again with the same key, so a helper that changes them must restore them and reopen. A separate
 * reference statement serves as the yardstick for random filters.
 */
#include "CacheTestSupport.h"

#include "Platform/Json.h"
#include "Store/MessageSearch.h"
#include "Store/SqliteError.h"

#include <QJsonDocument>

#include <algorithm>
#include <limits>
#include <random>

using namespace orvane;
using namespace orvane::testing;

namespace {

SearchFilter textFilter(const QString &text)
{
    SearchFilter filter;
    filter.text = text;
    return filter;
}

// The search as one statement, as it was first written, kept as the reference that the faster
// statements must agree with.
QStringList referenceSearch(CacheDatabase &cache, const SearchFilter &filter, Timestamp now)
{
    return cache.read([&](SqliteConnection &db) {
        // An empty query adds no text condition below, so the statement then returns the newest
        // messages that pass the other filters.
        const QString query = MessageSearch::fullTextQuery(db, filter.text);
        // Without text there are no matches to start from, so walking the metadata index is the
        // plan unless the probe below says otherwise.
        bool indexPlan = true;
        if (!query.isEmpty()) {
            // The inner LIMIT stops the count at 1001, enough to tell "more than 1000" without
            // visiting the remaining matches of a common word. With 1000 matches the search starts
            // from the text, with 1001 it walks the index.
            const auto count = db.queryOne(
                QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM message_fts WHERE message_fts MATCH ? LIMIT 1001)"),
                {query});
            indexPlan = count && count->integer(0) > 1000;
        }
        const double t = now.secondsSince1970();
        // The inner part sorts and cuts using only rowid, time and ID. The large value column is
        // fetched afterwards, for the 500 rows at most that are left.
        QString sql = QStringLiteral("WITH matches AS MATERIALIZED (SELECT m.rowid,m.created,m.id FROM messages m");
        // INDEXED BY makes SQLite fail the statement if this index cannot be used, so a renamed or
        // dropped index shows up as an error and not as a slow search.
        sql += indexPlan ? QStringLiteral(" INDEXED BY messages_search_metadata")
                         : QStringLiteral(" JOIN message_fts f ON f.rowid=m.rowid");
        sql += QStringLiteral(" WHERE m.space IN (SELECT space FROM leases WHERE validated>? AND validated<=?) AND m.created>?");
        // Arguments are bound by position, so each append below must follow the same order as the
        // question marks in the text. The lease must be less than a day old and not from the
        // future; 7,776,000 seconds are 90 days of 86,400, and a message exactly that old is
        // already out.
        QList<SqliteValue> arguments{t - 86'400, t, t - 7'776'000};
        if (!query.isEmpty()) {
            sql += indexPlan ? QStringLiteral(" AND m.rowid IN (SELECT rowid FROM message_fts WHERE message_fts MATCH ?)")
                             : QStringLiteral(" AND message_fts MATCH ?");
            arguments.append(query);
        }
        // A space ID that is set but empty still adds the condition, which is different from no
        // space ID at all.
        if (filter.spaceID) {
            sql += QStringLiteral(" AND m.space=?");
            arguments.append(*filter.spaceID);
        }
        if (filter.senderID) {
            sql += QStringLiteral(" AND m.sender=?");
            arguments.append(*filter.senderID);
        }
        // This bound comes on top of the 90-day one, so an earlier date cannot widen the window.
        if (filter.after) {
            sql += QStringLiteral(" AND m.created>?");
            arguments.append(filter.after->secondsSince1970());
        }
        if (filter.before) {
            sql += QStringLiteral(" AND m.created<?");
            arguments.append(filter.before->secondsSince1970());
        }
        if (filter.hasAttachment) {
            sql += QStringLiteral(" AND m.attachment=1");
        }
        if (filter.hasLink) {
            sql += QStringLiteral(" AND m.link=1");
        }
        // The order is repeated outside because a join does not promise to keep the order of its
        // inner part. The ID as second key makes the cut at 500 definite when several messages
        // share a time.
        sql += QStringLiteral(" ORDER BY m.created DESC,m.id LIMIT 500) SELECT m.value FROM matches r JOIN messages m "
                              "ON m.rowid=r.rowid ORDER BY r.created DESC,r.id");
        QStringList ids;
        // The ID is taken from the stored JSON value and not from the id column, so the value has
        // to be readable too.
        db.forEachRow(sql, arguments, [&](const SqliteRow &row) {
            ids.append(ChatMessage::fromJson(JsonReader::parse(row.blob(0))).id);
        });
        return ids;
    });
}

// Holds one cache per test and the shortcuts that search it at the current now. Two helpers
// replace the cache object while they run, so a pointer into the old one must not be kept across
// them.
class MessageSearchTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        cache = open(testKey('q'));
    }

    // Stores messages of a space whose lease is confirmed now.
    void store(const QString &spaceID, const QList<ChatMessage> &messages)
    {
        const qint64 generation = confirm(*cache, spaceID);
        cache->storeMessages(messages, {{spaceID, generation}}, now);
    }

    // Reads now at the time of the call, so a test can move the clock between two searches.
    QStringList search(const SearchFilter &filter) { return idsOf(cache->search(filter, now)); }
    QStringList search(const QString &text) { return search(textFilter(text)); }
    QString fullTextQuery(const QString &text)
    {
        return cache->read([&](SqliteConnection &db) { return MessageSearch::fullTextQuery(db, text); });
    }

    // The same search through each plan: starting from the text's matches, and walking the time index.
    std::pair<QStringList, QStringList> bothPlans(const SearchFilter &filter)
    {
        // No text has more matches than this, so the search starts from the matches. Being one
        // below the maximum, threshold + 1 still fits in a qint64, the kind of limit the reference
        // uses with 1001 for 1000.
        limits.searchPlanThreshold = std::numeric_limits<qint64>::max() - 1;
        cache = open(testKey('q'));
        const QStringList fromMatches = search(filter);
        // With zero, a single match is already more than the threshold and the search walks the
        // time index.
        limits.searchPlanThreshold = 0;
        cache = open(testKey('q'));
        const QStringList fromTimeIndex = search(filter);
        // Default limits only take effect with the next open, so later searches of the test need
        // both lines.
        limits = CacheLimits();
        cache = open(testKey('q'));
        return {fromMatches, fromTimeIndex};
    }

    // The time index walked from first slices of several sizes: a slice of one row, slices that
    // end between messages of equal time, and slices too small to hold 500 matches before the
    // full walk takes over.
    QList<QStringList> throughSlices(const SearchFilter &filter)
    {
        QList<QStringList> found;
        for (const qint64 firstSlice : {1, 2, 3, 50, 333}) {
            // Zero sends a text with any match to the walk, the path whose first slice is being
            // varied.
            limits.searchPlanThreshold = 0;
            limits.searchFirstWalk = firstSlice;
            cache = open(testKey('q'));
            found.append(search(filter));
        }
        limits = CacheLimits();
        cache = open(testKey('q'));
        return found;
    }

    std::unique_ptr<CacheDatabase> cache;
};

TEST_F(MessageSearchTest, EveryWordIsOneQuotedStringWithItsQuotesDoubled)
{
    EXPECT_EQ(fullTextQuery(QString()), QString());
    // Line separators and no-break spaces count as white space too, so nothing is left to search
    // for.
    EXPECT_EQ(fullTextQuery(QStringLiteral(" \t\n\u2028\u00a0 ")), QString());
    EXPECT_EQ(fullTextQuery(QStringLiteral("alpha")), QStringLiteral("\"alpha\""));
    // The ideographic space splits words as well. The word "hi" with its quotes gets three quotes
    // on either side: one that delimits the string and a doubled one from the text. NEAR(a is
    // quoted like the rest and therefore loses its meaning as an operator.
    EXPECT_EQ(fullTextQuery(QStringLiteral("  say\u3000\"hi\"\nNEAR(a  ")),
              QStringLiteral("\"say\" AND \"\"\"hi\"\"\" AND \"NEAR(a\""));
    // The engine would stop reading its query at a NUL, leaving a string open.
    EXPECT_EQ(fullTextQuery(QStringLiteral("x\u0000y")), QStringLiteral("\"x\" AND \"y\""));
}

TEST_F(MessageSearchTest, EveryWordMustOccurAsAWholeTokenAnywhereInTheText)
{
    store("spaces/A", {message("both", "spaces/A", 100, "Alpha and beta"), message("alpha", "spaces/A", 200, "alpha only"),
                       message("prefix", "spaces/A", 300, "alphabet beta"), message("accent", "spaces/A", 400, "Beta ALPHA café")});
    // The numbers given to message are ages in seconds, so "both" at 100 is newer than "accent" at
    // 400. "alphabet beta" is missing because alphabet is a different token from alpha.
    EXPECT_EQ(search("alpha beta"), (QStringList{"both", "accent"}));
    EXPECT_EQ(search("alpha"), (QStringList{"both", "alpha", "accent"}));
    EXPECT_EQ(search("CAFE"), (QStringList{"accent"})); // case and accents are the index's business
    // Words are not treated as prefixes.
    EXPECT_EQ(search("alph"), QStringList());
}

// A word in which the index's tokenizer finds no token would, as a phrase of its own, match
// nothing and empty the whole search. Among such words are letters to the Unicode tables of Qt that
// the tokenizer's older tables count as separators.
TEST_F(MessageSearchTest, WordsWithoutTokensDoNotEmptyTheSearch)
{
    store("spaces/A", {message("thumbs", "spaces/A", 100, "great 👍 work"), message("plain", "spaces/A", 200, "great")});
    QList<char32_t> separators{U'👍', U'-', 0x19C8, 0x19C9, 0x1CF2, 0x1CF3};
    // Adds the 17 code points from U+19B0 to U+19C0, both ends included.
    for (char32_t codePoint = 0x19B0; codePoint <= 0x19C0; ++codePoint) {
        separators.append(codePoint);
    }
    for (const char32_t separator : separators) {
        // Some of these code points lie above U+FFFF and take two QChars, so the string is built
        // from UCS-4.
        const QString word = QString::fromUcs4(&separator, 1);
        const std::string name = QStringLiteral("U+%1").arg(uint(separator), 4, 16, QLatin1Char('0')).toStdString();
        EXPECT_EQ(fullTextQuery(QStringLiteral("great ") + word), QStringLiteral("\"great\"")) << name;
        EXPECT_EQ(search(QStringLiteral("great ") + word), (QStringList{"thumbs", "plain"})) << name;
        // Two such characters in a row form one word without a token, which is dropped as well.
        // Only "work" remains, and the message "great" does not contain it.
        EXPECT_EQ(search(word + word + QStringLiteral(" work")), (QStringList{"thumbs"})) << name;
        // Nothing searchable is left: no message can match, rather than every message.
        EXPECT_EQ(search(word), QStringList()) << name;
    }
}

TEST_F(MessageSearchTest, NoWordFindsTheNewestMessagesOfAllConfirmedSpaces)
{
    store("spaces/A", {message("a-old", "spaces/A", 300), message("a-new", "spaces/A", 100)});
    // Both have the same time and are stored in reverse ID order, so the expected order can only
    // come from sorting by ID.
    store("spaces/B", {message("b-tie-2", "spaces/B", 200), message("b-tie-1", "spaces/B", 200)});
    const QStringList newestFirst{"a-new", "b-tie-1", "b-tie-2", "a-old"};
    EXPECT_EQ(search(QString()), newestFirst);
    EXPECT_EQ(search(QStringLiteral(" \n\t ")), newestFirst);
}

TEST_F(MessageSearchTest, NoTextCanBreakOrChangeTheQuery)
{
    store("spaces/A", {message("quoted", "spaces/A", 10, R"(she said "hi" there)"),
                       message("near", "spaces/A", 20, "NEAR the end of a b"),
                       message("column", "spaces/A", 30, "body:secret plans"),
                       message("star", "spaces/A", 40, "a*b starred"),
                       message("or", "spaces/A", 50, "x OR y"),
                       message("not", "spaces/A", 60, "NOT this one"),
                       message("x", "spaces/A", 70, "x alone"),
                       message("unicode", "spaces/A", 80, "日本語 テキスト ünïcödé"),
                       message("sql", "spaces/A", 90, "robert'); DROP TABLE messages;--")});
    struct Case {
        QString text;
        QStringList expected;
    };
    // Expected IDs are listed newest first. A word with punctuation inside becomes a phrase of
    // adjacent tokens: a*b finds "a*b starred" and also "of a b", while NEAR(end b) needs "near
    // end" side by side and finds nothing. OR, AND and NOT are plain words that must occur in the
    // message. Text made only of quotes or asterisks finds nothing, not everything.
    const Case cases[] = {
        {R"(")", {}},
        {R"("")", {}},
        {R"("hi")", {"quoted"}},
        {R"(said "hi)", {"quoted"}},
        {R"(hi" there)", {"quoted"}},
        {"NEAR(end b)", {}},
        {"NEAR", {"near"}},
        {"*", {}},
        {"a*", {"near", "star"}},
        {"a*b", {"near", "star"}},
        {"*b starred", {"star"}},
        {"body:secret", {"column"}},
        {"{body}:secret", {"column"}},
        {"- secret", {"column"}},
        {"^secret", {"column"}},
        {"x OR y", {"or"}},
        {"x", {"or", "x"}},
        {"OR", {"or"}},
        {"AND", {}},
        {"NOT this", {"not"}},
        {"x NOT y", {}},
        {"(x", {"or", "x"}},
        {"ünïcödé", {"unicode"}},
        {"UNICODE", {"unicode"}},
        {"日本語", {"unicode"}},
        {"robert'); DROP TABLE messages;--", {"sql"}},
        {QStringLiteral("alone\u0000x"), {"x"}},
        {QString(QChar(0xd800)), {}},
    };
    for (const Case &c : cases) {
        QStringList found;
        // If the search throws, found stays empty and the loop goes on to the remaining cases.
        EXPECT_NO_THROW(found = search(c.text)) << c.text.toStdString();
        EXPECT_EQ(found, c.expected) << c.text.toStdString();
    }
    // The nine messages are still there, so the text with DROP TABLE was searched for and not run.
    EXPECT_EQ(search(QString()).size(), 9);
}

TEST_F(MessageSearchTest, FiltersNarrowTheResultAndFalseFlagsAddNoCondition)
{
    ChatMessage withFile = message("file", "spaces/A", 100, "report attached");
    withFile.attachments.append(MessageAttachment{"att-1", "report.pdf", "application/pdf", std::nullopt, std::nullopt,
                                                  std::nullopt});
    ChatMessage withLink = message("link", "spaces/A", 200, "report at https://example.com/r");
    ChatMessage fromBo = message("bo", "spaces/A", 300, "report by Bo");
    fromBo.senderID = QStringLiteral("users/bo");
    store("spaces/A", {withFile, withLink, fromBo});
    store("spaces/B", {message("b", "spaces/B", 400, "report elsewhere")});

    // One filter is reused down the test, which is why each condition is taken back before the
    // next is tried.
    SearchFilter filter = textFilter("report");
    EXPECT_EQ(search(filter), (QStringList{"file", "link", "bo", "b"}));

    filter.hasAttachment = true;
    EXPECT_EQ(search(filter), (QStringList{"file"}));
    filter.hasAttachment = false;
    filter.hasLink = true;
    EXPECT_EQ(search(filter), (QStringList{"link"}));
    filter.hasLink = false;

    filter.senderID = QStringLiteral("users/bo");
    EXPECT_EQ(search(filter), (QStringList{"bo"}));
    filter.senderID.reset();

    filter.spaceID = QStringLiteral("spaces/B");
    EXPECT_EQ(search(filter), (QStringList{"b"}));
    // An empty ID names no stored space and finds nothing, whereas reset() below removes the
    // condition.
    filter.spaceID = QString();
    EXPECT_EQ(search(filter), QStringList());
    filter.spaceID.reset();

    // Both bounds are exclusive.
    filter.after = now.addingSeconds(-300);
    filter.before = now.addingSeconds(-100);
    // "file" is exactly 100 seconds old and "bo" exactly 300, so both sit on a bound and are left
    // out. "b" at 400 is too old, which leaves "link" at 200.
    EXPECT_EQ(search(filter), (QStringList{"link"}));
}

TEST_F(MessageSearchTest, OnlySpacesWithAValidLeaseAndMessagesOfTheLast90DaysAreSearched)
{
    // "edge" is one second inside the 90-day window.
    store("spaces/A", {message("edge", "spaces/A", 90 * kDay - 1), message("fresh", "spaces/A", 1)});
    store("spaces/B", {message("b", "spaces/B", 1)});
    store("spaces/C", {message("c", "spaces/C", 1)});
    // B's lease is now exactly a day old and has lapsed. C's lies one second in the future and
    // does not count until the clock reaches it.
    cache->validateLease("spaces/B", std::nullopt, now.addingSeconds(-kDay));
    cache->validateLease("spaces/C", std::nullopt, now.addingSeconds(1));
    EXPECT_EQ(search(QString()), (QStringList{"fresh", "edge"}));

    // One second later the oldest message is exactly 90 days old, and A's lease still holds.
    now = now.addingSeconds(1);
    // "c" and "fresh" were created at the same second, so their IDs decide the order. "edge" has
    // left the window.
    EXPECT_EQ(search(QString()), (QStringList{"c", "fresh"}));
}

TEST_F(MessageSearchTest, MessagesHeldOnlyInMemoryAreNotSearched)
{
    store("spaces/A", {message("ancient", "spaces/A", 100 * kDay, "hello")});
    // Makes sure the message was kept at all; otherwise the empty result below would prove
    // nothing.
    ASSERT_NE(cache->transientHistory().find("ancient"), nullptr);
    EXPECT_EQ(search("hello"), QStringList());
}

TEST_F(MessageSearchTest, AtMostTheNewest500AreReturned)
{
    QList<ChatMessage> messages;
    // Dividing by two gives neighbours the same time: m000 and m001 are both 10 seconds old. The
    // padded IDs sort like the numbers, so newest first with ties by ID is simply the order of the
    // loop.
    for (int i = 0; i < 620; ++i) {
        messages.append(message(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), "spaces/A", 10 + i / 2,
                                i % 3 == 0 ? QStringLiteral("common third") : QStringLiteral("common")));
    }
    store("spaces/A", messages);

    QStringList expected;
    for (int i = 0; i < 500; ++i) {
        expected.append(messages[i].id);
    }
    EXPECT_EQ(search("common"), expected);
    EXPECT_EQ(search(QString()), expected);
    // The multiples of 3 from 0 to 618 are 207 messages, below the limit of 500.
    EXPECT_EQ(search("third").size(), 207);
    for (const QString &text : {QStringLiteral("common"), QStringLiteral("third"), QStringLiteral("common third")}) {
        const QStringList expected = search(text);
        // With pairs of equal times, a first slice of one or three rows ends in the middle of a
        // tie and must neither lose nor repeat a message.
        for (const QStringList &found : throughSlices(textFilter(text))) {
            EXPECT_EQ(found, expected) << text.toStdString();
        }
    }
}

TEST_F(MessageSearchTest, BothPlansFindTheSameMessages)
{
    QList<ChatMessage> a;
    QList<ChatMessage> b;
    for (int i = 0; i < 700; ++i) {
        // In each space 100 of the 700 messages contain "rare" (i = 0, 7, up to 693) and 14
        // contain a link.
        const QString text = QStringLiteral("common %1 %2").arg(i % 7 == 0 ? "rare" : "").arg(i % 50 == 0 ? "https://x.y" : "");
        // Ages repeat after 300, so a000, a300 and a600 share a time. In space B every age is
        // different.
        ChatMessage m = message(QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0')), "spaces/A", 10 + i % 300, text);
        m.senderID = i % 2 ? QStringLiteral("users/odd") : QStringLiteral("users/even");
        a.append(m);
        b.append(message(QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0')), "spaces/B", 5 + i, text));
    }
    store("spaces/A", a);
    store("spaces/B", b);
    // This message contains both words and is newer than the others, so it would lead the results
    // if its lapsed lease were ignored.
    store("spaces/C", {message("c", "spaces/C", 1, "common rare")});
    cache->validateLease("spaces/C", std::nullopt, now.addingSeconds(-kDay)); // lapsed

    SearchFilter oneWord = textFilter("common");
    SearchFilter twoWords = textFilter("rare common");
    SearchFilter filtered = textFilter("common");
    filtered.spaceID = QStringLiteral("spaces/A");
    filtered.senderID = QStringLiteral("users/odd");
    filtered.after = now.addingSeconds(-200);
    filtered.before = now.addingSeconds(-20);
    SearchFilter linked = textFilter("common");
    linked.hasLink = true;
    const SearchFilter filters[] = {oneWord, twoWords, filtered, linked, textFilter(QString()), textFilter("nothing")};
    for (const SearchFilter &filter : filters) {
        const auto [fromMatches, fromTimeIndex] = bothPlans(filter);
        EXPECT_EQ(fromMatches, fromTimeIndex) << filter.text.toStdString();
        // After bothPlans the default limits are back, so this compares the forced plans with the
        // one chosen by default.
        EXPECT_EQ(fromMatches, search(filter)) << filter.text.toStdString();
        for (const QStringList &found : throughSlices(filter)) {
            EXPECT_EQ(found, fromMatches) << filter.text.toStdString();
        }
    }
    // 1400 searchable messages contain "common", which the limit cuts to 500; "rare" is in 100
    // messages of each of the two spaces.
    EXPECT_EQ(search(oneWord).size(), 500);
    EXPECT_EQ(search(twoWords).size(), 200);
    // Equal but empty lists would pass the comparisons above, so the filter must be shown to find
    // something.
    EXPECT_FALSE(search(filtered).isEmpty());
}

// Random filters over messages with many equal times, through every path of the search (the
// slices, row by row and by range, the full walk of each filter's index, the full-text plan),
// against the reference statement.
TEST_F(MessageSearchTest, EveryFilterFindsWhatTheReferenceStatementFinds)
{
    // With a fixed seed, a run with the same standard library repeats the same data. The
    // distributions may give other values elsewhere, and the counts asserted further down guard
    // against data that tests too little.
    std::mt19937 random(4242);
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    // The list must not be empty. A value that is listed several times is drawn more often, so
    // spaces/A gets about three in seven messages.
    const auto pick = [&](const QStringList &from) {
        return from.at(std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random));
    };
    // A lapsed lease is stored but too old; a revoked space keeps its messages without any lease.
    const QStringList spaces{"spaces/A", "spaces/A", "spaces/A", "spaces/B", "spaces/C", "spaces/lapsed", "spaces/revoked"};
    const QStringList senders{"users/1", "users/2", "users/3", "users/4"};
    // From a word in most messages (more matches than the plan threshold) to rare ones, with
    // pieces that the index splits into several tokens.
    const QStringList words{"alpha", "alpha", "alpha", "beta", "gamma", "delta", "example.com", "x-ray", "Ünïcödé"};

    QHash<QString, QList<ChatMessage>> bySpace;
    // The ages run from 100 to 513 seconds in 60 steps. IDs begin with a random number and end
    // with i, so they are unique while their order says nothing about the order of storing.
    for (int i = 0; i < 1800; ++i) {
        const QString space = pick(spaces);
        // Ties: 30 messages share each time.
        ChatMessage m = message(QStringLiteral("%1-%2").arg(std::uniform_int_distribution<int>(0, 999)(random)).arg(i),
                                space, 100 + 7 * (i / 30));
        m.senderID = pick(senders);
        QStringList text;
        for (const QString &word : words) {
            // "alpha" is in the list three times and gets three tries at 0.3, so about 66% of the
            // messages contain it (1 - 0.7 × 0.7 × 0.7), or roughly 1180 of 1800.
            if (chance(word == QLatin1String("alpha") ? 0.3 : 0.15)) {
                text.append(word);
            }
        }
        if (chance(0.1)) {
            text.append(QStringLiteral("https://example.com/%1").arg(i));
        }
        m.text = text.join(u' ');
        if (chance(0.2)) {
            m.attachments.append(MessageAttachment{QStringLiteral("att-%1").arg(i), QStringLiteral("f.pdf"),
                                                   QStringLiteral("application/pdf"), std::nullopt, std::nullopt,
                                                   std::nullopt});
        }
        // Grouped by space because store confirms the lease and writes the messages of one space
        // per call.
        bySpace[space].append(m);
    }
    for (auto entry = bySpace.cbegin(); entry != bySpace.cend(); ++entry) {
        store(entry.key(), entry.value());
    }
    // Must come after storing, since store confirms the lease at the current time.
    cache->validateLease(QStringLiteral("spaces/lapsed"), std::nullopt, now.addingSeconds(-kDay));
    cache->revokeAccess(QStringLiteral("spaces/revoked"));

    QList<SearchFilter> filters;
    // The range reaches past the message ages of 100 to 513 at both ends, so some bounds exclude
    // everything and others nothing.
    const auto someTime = [&] { return now.addingSeconds(-double(std::uniform_int_distribution<int>(90, 700)(random))); };
    for (int n = 0; n < 100; ++n) {
        SearchFilter filter;
        QStringList text;
        for (int count = std::uniform_int_distribution<int>(0, 2)(random); count > 0; --count) {
            text.append(pick(words));
        }
        filter.text = text.join(u' ');
        if (chance(0.3)) {
            // A small share of the space conditions is set but empty, the case that must find
            // nothing.
            filter.spaceID = chance(0.05) ? QString() : pick(spaces);
        }
        if (chance(0.3)) {
            filter.senderID = pick(senders);
        }
        if (chance(0.25)) {
            filter.after = someTime();
        }
        if (chance(0.25)) {
            filter.before = someTime();
        }
        filter.hasLink = chance(0.2);
        filter.hasAttachment = chance(0.2);
        filters.append(filter);
    }

    QList<QStringList> expected;
    for (const SearchFilter &filter : filters) {
        // Computed once, before the limits change. The reference carries its own threshold of
        // 1000, so its plan does not depend on them.
        expected.append(referenceSearch(*cache, filter, now));
    }
    const auto found = [&](qsizetype size) {
        return std::count_if(expected.cbegin(), expected.cend(), [&](const QStringList &ids) { return ids.size() == size; });
    };
    // Of the 100 filters at least 5 must fill the result, 5 find nothing and 40 lie in between.
    // Without that spread, agreement with the reference would say little.
    ASSERT_GE(found(500), 5) << "too few filters fill the result";
    ASSERT_GE(found(0), 5) << "too few filters find nothing";
    ASSERT_GE(filters.size() - found(500) - found(0), 40) << "too few filters find some";

    // One way of setting up the cache before the filters are run through it; the name appears in
    // failure messages.
    struct Paths {
        const char *name;
        qint64 planThreshold;
        qint64 firstWalk;
        bool readAhead = false;
    };
    const Paths paths[] = {
        {"as configured", CacheLimits().searchPlanThreshold, CacheLimits().searchFirstWalk},
        {"as configured, after reading ahead", CacheLimits().searchPlanThreshold, CacheLimits().searchFirstWalk, true},
        {"every text walks, in small slices", 0, 5},
        {"every text walks, in large slices, after reading ahead", 0, 700, true},
        {"every text starts from its matches", std::numeric_limits<qint64>::max() - 1, 1},
    };
    for (const Paths &path : paths) {
        limits.searchPlanThreshold = path.planThreshold;
        limits.searchFirstWalk = path.firstWalk;
        // The limits have to be set before this line, and reading ahead comes before the first
        // search of the reopened cache.
        cache = open(testKey('q'));
        if (path.readAhead) {
            cache->readAheadForSearch(now);
        }
        for (qsizetype n = 0; n < filters.size(); ++n) {
            // The filter is printed as JSON, so a failing case can be repeated by itself.
            EXPECT_EQ(search(filters[n]), expected[n]) << path.name << ": filter " << n << " "
                                                        << QJsonDocument(filters[n].toJson()).toJson().toStdString();
        }
    }
}

TEST_F(MessageSearchTest, TheChoiceAtThe1000MatchesThresholdKeepsTheResult)
{
    // 1000 matches take the full-text plan, 1001 the time index; the lapsed space still counts in
    // the probe but is never found.
    QList<ChatMessage> messages;
    for (int i = 0; i < 1000; ++i) {
        messages.append(message(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), "spaces/A", 10 + i,
                                i < 999 ? QStringLiteral("word") : QStringLiteral("word last")));
    }
    store("spaces/A", messages);
    EXPECT_EQ(search("word").size(), 500);
    EXPECT_EQ(search("last"), (QStringList{"m0999"}));
    // Now 1001 messages contain "word". This one is 5 seconds old and would come before m0000 at
    // 10 seconds if its space were searched.
    store("spaces/B", {message("b", "spaces/B", 5, "word last")});
    cache->validateLease("spaces/B", std::nullopt, now.addingSeconds(-kDay));
    EXPECT_EQ(search("word").first(), QStringLiteral("m0000"));
    // Two messages match, m0999 and "b", so the search starts from the text again and still has to
    // leave out the lapsed space.
    EXPECT_EQ(search("word last"), (QStringList{"m0999"}));
}

TEST_F(MessageSearchTest, ADestroyedCacheIsPurged)
{
    cache->destroy();
    // The object outlives its data: calls on it fail with a definite error.
    EXPECT_EQ(storageErrorOf([&] { (void)cache->search(textFilter("x"), now); }), StorageError::purged());
}

// Nothing waits for the reading ahead: on an empty cache it finds nothing to read, and on a cache
// that cannot be read it leaves the failure to the operation that comes next.
TEST_F(MessageSearchTest, ReadingAheadLeavesEveryFailureToTheNextOperation)
{
    cache->readAheadForSearch(now);
    EXPECT_TRUE(search("x").isEmpty());

    // A closed cache and a destroyed one fail differently: the search after close throws
    // SqliteError, the one after destroy reports purged. Reading ahead must throw in neither case.
    cache->close();
    cache->readAheadForSearch(now);
    EXPECT_THROW((void)search("x"), SqliteError);

    // Closing kept the data, so the same key opens the cache again for the second half.
    cache = open(testKey('q'));
    cache->destroy();
    cache->readAheadForSearch(now);
    EXPECT_EQ(storageErrorOf([&] { (void)cache->search(textFilter("x"), now); }), StorageError::purged());
}

} // namespace
