/*
 * Checks how search criteria become the filter text sent to Google, and how searches are sent,
 * paged, retried and refused. The first group calls the static searchFilter directly, so quoting,
 * date limits and the length limit are compared as exact strings without a server. The fixture
 * then runs whole searches against the fake server and compares the JSON bodies it recorded. Both
 * halves meet in one rule: criteria that cannot be turned into a filter must fail before any
 * request leaves.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"
#include "support/Thrown.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

// The dash in place of a space ID is Google's wildcard, so one request covers all spaces.
const QString kSearch = QStringLiteral("/v1/spaces/-/messages:search");
const Timestamp kMarch1 = Timestamp::fromSecondsSince1970(1'709'280'000); // 2024-03-01T08:00:00Z
const ChatError kNoCriteria =
    ChatError::invalidInput(QStringLiteral("Search requires criteria and supports at most 1,000 characters."));
const ChatError kInvalidDates = ChatError::invalidInput(QStringLiteral("Choose valid search dates."));

SearchFilter textFilter(QString text) {
    SearchFilter filter;
    filter.text = std::move(text);
    return filter;
}

// Gives an empty optional when nothing is thrown, so the same helper can state that a filter is
// accepted and that it is refused.
std::optional<ChatError> filterError(const SearchFilter &filter) {
    return thrownBy<ChatError>([&] { (void)GoogleChatService::searchFilter(filter); });
}

QJsonObject bodyOf(const HttpsTestServer::RecordedRequest &request) {
    return QJsonDocument::fromJson(request.body).object();
}

class GoogleMessageSearchTest : public ::testing::Test {
protected:
    GoogleMessageSearchTest() { clock.setAutoAdvance(true); }

    Page<ChatMessage> search(SearchFilter filter, std::optional<QString> pageToken = std::nullopt) {
        return runTask(service.search(std::move(filter), std::move(pageToken), CancelToken::none()));
    }

    FakeGoogleServer google;
    VirtualClock clock{kMarch1};
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                              {}, google.endpoints(), clock};
};

} // namespace

// The clauses have a fixed order and are joined with AND. The text keeps its outer spaces inside
// the quotes. The start date is inclusive and the end date exclusive, so adding 86400 seconds to
// March 1 covers exactly one day.
TEST(GoogleSearchFilterTest, ClausesInOrderWithEveryValueQuoted) {
    SearchFilter all;
    all.text = QStringLiteral(" budget ");
    all.spaceID = QStringLiteral("spaces/AAA");
    all.senderID = QStringLiteral("users/42");
    all.after = kMarch1;
    all.before = kMarch1.addingSeconds(86400);
    all.hasAttachment = true;
    all.hasLink = true;
    EXPECT_EQ(GoogleChatService::searchFilter(all),
              R"(" budget " AND space.name = "spaces/AAA" AND sender.name = "users/42" AND )"
              R"(create_time >= "2024-03-01T08:00:00Z" AND create_time < "2024-03-02T08:00:00Z" AND )"
              R"(attachment:* AND has_link())");

    // Equal dates describe an empty range, yet they are written out like others; the filter does
    // not compare the two dates with each other.
    SearchFilter instant;
    instant.after = kMarch1;
    instant.before = kMarch1;
    EXPECT_EQ(GoogleChatService::searchFilter(instant),
              R"(create_time >= "2024-03-01T08:00:00Z" AND create_time < "2024-03-01T08:00:00Z")");

    // An ID that is set but empty still produces its clause. Only an unset ID is left out, so an
    // empty one cannot silently widen the search to all spaces or senders.
    SearchFilter emptyIDs;
    emptyIDs.spaceID = QString();
    emptyIDs.senderID = QString();
    EXPECT_EQ(GoogleChatService::searchFilter(emptyIDs), R"(space.name = "" AND sender.name = "")");
}

// The written form has four digits for the year, so times from year 0 up to, but not including,
// year 10000 are accepted. NaN needs a case of its own because each ordering comparison with it is
// false, so a check for "too early or too late" would let it through.
TEST(GoogleSearchFilterTest, DatesOutsideTheYearsItCanWriteAreRefused) {
    const Timestamp year10000 = Timestamp::fromSecondsSince1970(253'402'300'800.0);
    const Timestamp year0 = Timestamp::fromSecondsSince1970(-62'167'219'200.0);
    // Taking 0.0000001 from the upper bound changes nothing: doubles of this size are about
    // 0.00003 apart, so the result rounds back to year 10000 and is refused.
    const struct {
        Timestamp time;
        std::optional<QString> written;
    } cases[] = {
        {year10000.addingSeconds(-1), "9999-12-31T23:59:59Z"},
        {year0, "0000-01-01T00:00:00Z"},
        {year10000, std::nullopt},
        {year10000.addingSeconds(-0.0000001), std::nullopt},
        {year0.addingSeconds(-1), std::nullopt},
        {Timestamp{std::nan("")}, std::nullopt},
        {Timestamp{std::numeric_limits<double>::infinity()}, std::nullopt},
        {Timestamp{-std::numeric_limits<double>::infinity()}, std::nullopt},
    };
    for (const auto &c : cases) {
        // Each time is tried as start and as end, since both dates have to pass the same check.
        for (const bool after : {true, false}) {
            SearchFilter filter;
            (after ? filter.after : filter.before) = c.time;
            const QString clause = after ? "create_time >= \"" : "create_time < \"";
            if (c.written)
                EXPECT_EQ(GoogleChatService::searchFilter(filter), clause + *c.written + '"');
            else
                EXPECT_EQ(filterError(filter), kInvalidDates) << c.time.secondsSince2001;
        }
    }
}

// In the first case the input a\"b has one backslash and one quote. Doubling the backslash and
// then escaping the quote gives a\\\"b. In the other order the backslash added for the quote would
// be doubled too, and the quote would end the value.
TEST(GoogleSearchFilterTest, QuotingCannotEndTheValue) {
    // Backslashes are doubled first, so the backslash escaping the quote stays single.
    EXPECT_EQ(GoogleChatService::searchFilter(textFilter(R"(a\"b)")), R"("a\\\"b")");
    EXPECT_EQ(GoogleChatService::searchFilter(textFilter(QStringLiteral("x\" OR \"y"))), R"("x\" OR \"y")");
    // Only quotes and backslashes are altered; line breaks, tabs and accented letters go through
    // as they are.
    EXPECT_EQ(GoogleChatService::searchFilter(textFilter(QStringLiteral("line\n\ttab \u00e9"))),
              QStringLiteral("\"line\n\ttab \u00e9\""));
    SearchFilter space;
    // The ID tries to close its quotes and add a second space. Escaped, it remains one odd name
    // that is compared as a whole.
    space.spaceID = QStringLiteral(R"(spaces/A" OR space.name = "spaces/B)");
    EXPECT_EQ(GoogleChatService::searchFilter(space), R"(space.name = "spaces/A\" OR space.name = \"spaces/B")");
}

TEST(GoogleSearchFilterTest, NeedsACriterionAndAtMostAThousandCharacters) {
    EXPECT_EQ(filterError(SearchFilter{}), kNoCriteria);
    // Text of nothing but white space, including the Unicode line separator U+2028, is no
    // criterion.
    EXPECT_EQ(filterError(textFilter(QStringLiteral(" \n\t\u2028 "))), kNoCriteria);
    // Blank text is skipped when another criterion exists, so no empty quoted clause appears in
    // front of has_link().
    SearchFilter blankWithLink = textFilter(QStringLiteral("  \n"));
    blankWithLink.hasLink = true;
    EXPECT_EQ(GoogleChatService::searchFilter(blankWithLink), "has_link()");

    // The quotes count: 998 characters of text make a filter of exactly 1,000.
    EXPECT_EQ(filterError(textFilter(QString(998, u'a'))), std::nullopt);
    // 999 letters and two quotes make 1,001, one over the limit.
    EXPECT_EQ(filterError(textFilter(QString(999, u'a'))), kNoCriteria);
    // An emoji counts as one character although QString stores it as two units. 998 of them fill
    // 1,996 units and still pass, so the limit cannot be checked with QString::size().
    EXPECT_EQ(filterError(textFilter(QStringLiteral("😀").repeated(998))), std::nullopt);
    EXPECT_EQ(filterError(textFilter(QStringLiteral("😀").repeated(999))), kNoCriteria);
    // Quoting counts too: each escaped quote takes two characters.
    EXPECT_EQ(filterError(textFilter(QString(499, u'"'))), std::nullopt);
    // 499 quotes give 2 × 499 + 2 = 1,000 characters and pass; 500 give 1,002 and fail.
    EXPECT_EQ(filterError(textFilter(QString(500, u'"'))), kNoCriteria);
}

// The message added last comes first in the result. "Budget draft" is found by "budget", so the
// fake matches without regard to case, and the message without that word is left out.
TEST_F(GoogleMessageSearchTest, FindsMessagesNewestFirstAcrossSpaces) {
    google.addSpace(QJsonObject{{"name", "spaces/A"}});
    google.addSpace(QJsonObject{{"name", "spaces/B"}});
    google.addMessage("spaces/A", QJsonObject{{"text", "Budget draft"}});
    google.addMessage("spaces/B", QJsonObject{{"text", "unrelated"}});
    google.addMessage("spaces/B", QJsonObject{{"text", "final budget <users/7>"},
                                              {"sender", QJsonObject{{"name", "users/7"}, {"type", "HUMAN"}}}});

    const Page<ChatMessage> page = search(textFilter(QStringLiteral("budget")));
    ASSERT_EQ(page.values.size(), 2);
    EXPECT_EQ(page.values[0].text, "final budget <users/7>");
    EXPECT_EQ(page.values[0].spaceID, "spaces/B");
    EXPECT_EQ(page.values[0].senderID, "users/7");
    EXPECT_EQ(page.values[1].text, "Budget draft");
    EXPECT_EQ(page.nextPageToken, std::nullopt);

    // All criteria travel in the JSON body, and the URL has no query parameters.
    const auto request = google.requests("POST", kSearch).at(0);
    EXPECT_EQ(request.query.size(), 0);
    EXPECT_EQ(bodyOf(request), (QJsonObject{{"filter", "\"budget\""}, {"pageSize", 100},
                                            {"orderBy", "create_time desc"}}));
}

// The first answer has four entries, two of them malformed, and yields three values: one malformed
// entry is dropped and the other becomes a message with an empty ID at index 1. Bad entries do not
// make the whole page fail.
TEST_F(GoogleMessageSearchTest, PagesWithTheSameFilterAndTheReturnedToken) {
    google.enqueue("POST", kSearch, Response::json(200, R"({"results": [
        {"message": {"name": "spaces/A/messages/1", "text": "one"}},
        {"message": "not an object"},
        "not a result",
        {"message": {"name": "spaces/A/messages/2", "text": "two"}}], "nextPageToken": "next-1"})"));
    // An empty nextPageToken means the end, just like an absent one. The answer after it has no
    // results key at all and is read as an empty page.
    google.enqueue("POST", kSearch, Response::json(200, R"({"results": [], "nextPageToken": ""})"));
    google.enqueue("POST", kSearch, Response::json(200, R"({})"));

    SearchFilter filter = textFilter(QStringLiteral("one"));
    filter.hasAttachment = true;
    const Page<ChatMessage> first = search(filter);
    ASSERT_EQ(first.values.size(), 3);
    EXPECT_EQ(first.values[0].id, "spaces/A/messages/1");
    EXPECT_EQ(first.values[1].id, "");
    EXPECT_EQ(first.values[2].id, "spaces/A/messages/2");
    EXPECT_EQ(first.nextPageToken, QStringLiteral("next-1"));

    const Page<ChatMessage> second = search(filter, first.nextPageToken);
    EXPECT_TRUE(second.values.isEmpty());
    EXPECT_EQ(second.nextPageToken, std::nullopt);
    // QString() is a token that is present but empty, unlike an empty optional. It is sent as ""
    // and not left out, as the last comparison below shows.
    const Page<ChatMessage> empty = search(filter, QString());
    EXPECT_TRUE(empty.values.isEmpty());

    const auto requests = google.requests("POST", kSearch);
    ASSERT_EQ(requests.size(), 3);
    // Filter, page size and order are repeated with each page, and only the token changes.
    QJsonObject expected{{"filter", "\"one\" AND attachment:*"}, {"pageSize", 100}, {"orderBy", "create_time desc"}};
    EXPECT_EQ(bodyOf(requests[0]), expected);
    expected.insert("pageToken", "next-1");
    EXPECT_EQ(bodyOf(requests[1]), expected);
    expected.insert("pageToken", "");
    EXPECT_EQ(bodyOf(requests[2]), expected);
}

// Search uses POST but changes nothing, so it is retried after a 503 like a GET. The method alone
// must not decide about retries, because posting a message uses POST too and must go out once.
TEST_F(GoogleMessageSearchTest, ASearchIsAReadThatTheCoreRetries) {
    google.enqueue("POST", kSearch, Response::json(503, "{}"));
    google.enqueue("POST", kSearch, Response::json(200, R"({"results": [{"message": {"name": "spaces/A/messages/1"}}]})"));
    EXPECT_EQ(search(textFilter(QStringLiteral("x"))).values.size(), 1);
    EXPECT_EQ(google.requests("POST", kSearch).size(), 2);

    google.enqueue("POST", kSearch, Response::json(400, "{}"));
    EXPECT_EQ(runTaskExpecting<ChatError>(service.search(textFilter("x"), std::nullopt, CancelToken::none())),
              ChatError::invalidInput(QStringLiteral("Google rejected the request.")));
}

TEST_F(GoogleMessageSearchTest, AnInvalidFilterSendsNothing) {
    EXPECT_EQ(runTaskExpecting<ChatError>(service.search(textFilter(" "), std::nullopt, CancelToken::none())),
              kNoCriteria);
    // The text alone would be a valid filter, so the refusal comes from the date. It reaches the
    // caller through the task, as the same error that searchFilter throws.
    SearchFilter undated = textFilter("x");
    undated.before = Timestamp{std::nan("")};
    EXPECT_EQ(runTaskExpecting<ChatError>(service.search(undated, std::nullopt, CancelToken::none())), kInvalidDates);
    EXPECT_TRUE(google.requests().isEmpty());
}
