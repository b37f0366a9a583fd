/*
 * Checks the rules behind a request without a server or a clock: which resource names are
 * accepted, how URLs are encoded, how Retry-After and error texts are read, what counts as a JSON
 * answer and when paging stops. Most rules are run as tables of inputs and expected results.
 * Helpers turn thrown errors into optional values, so accepted and refused inputs go through the
 * same comparison.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"

#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

namespace {

// Every refused name gives this same error, whatever rule it broke, so the table needs only a yes
// or no.
ChatError invalidName() { return ChatError::invalidInput(QStringLiteral("Invalid Google resource name.")); }

// Returns nothing for an accepted name. Only ChatError is caught; another exception type would
// pass through and fail the test.
std::optional<ChatError> resourceNameError(const QString &name, const QString &prefix) {
    try {
        GoogleChatService::validateResourceName(name, prefix);
    } catch (const ChatError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(GoogleResourceName, PrefixAndForbiddenTextsAsWrittenAndDecoded) {
    const QString spaces = QStringLiteral("spaces/");
    // The prefix is matched with case and must be followed by an id. An empty prefix selects the
    // looser rule for media names, which allows "//" but still refuses "." segments. Names are
    // checked as written and after each decoding: "%252e%252e" becomes "%2e%2e" and then "..", so
    // it is refused, while a bare "%" or an encoded space is harmless. On the nesting limit,
    // "%25252525" needs four rounds to become "%" and passes, and one more "25" exceeds it.
    const struct {
        QString name;
        QString prefix;
        bool valid;
    } cases[] = {
        {"spaces/AAA", spaces, true},
        {"spaces/AAA/messages/B.C", spaces, true},
        {"spaces/a b/c%20d", spaces, true},
        {"spaces/100%", spaces, true},
        {"spaces/.x", spaces, true},
        {"spaces/AAA/threads/x", "spaces/AAA/threads/", true},
        {"media/anything", "", true},
        // Media names are opaque tokens, in which "//" can occur.
        {"ClxodH//Rw+cz=", "", true},
        // Empty ids and "." segments.
        {"spaces/", spaces, false},
        {"spaces//", spaces, false},
        {"spaces//messages/M", spaces, false},
        {"spaces/AAA/", spaces, false},
        {"spaces/AAA/threads/", "spaces/AAA/threads/", false},
        {"spaces/.", spaces, false},
        {"spaces/./members", spaces, false},
        {"spaces/AAA/.", spaces, false},
        {"media/./x", "", false},
        // Control characters and line separators.
        {"spaces/A\rx", spaces, false},
        {QStringLiteral("spaces/A") + QChar(u'\0') + u'x', spaces, false},
        {"spaces/A\tx", spaces, false},
        {"spaces/A\x7fx", spaces, false},
        {QStringLiteral("spaces/A\u2028x"), spaces, false},
        {QStringLiteral("spaces/A\u2029x"), spaces, false},
        {QStringLiteral("spaces/A\u0085x"), spaces, false},
        {"media\r", "", false},
        {"spaces/AAA/../x", spaces, false},
        {"users/1", spaces, false},
        {"Spaces/AAA", spaces, false},
        {"spaces/A?x", spaces, false},
        {"spaces/A#x", spaces, false},
        {"spaces/A\\x", spaces, false},
        {"spaces/A\nx", spaces, false},
        // Encoded forms a server would decode into the same texts.
        {"spaces/AAA/%2e%2e/x", spaces, false},
        {"spaces/AAA/%2E%2E", spaces, false},
        {"spaces/AAA/.%2e/x", spaces, false},
        {"spaces/AAA/%252e%252e/x", spaces, false},
        {"spaces/A%3Fx", spaces, false},
        {"spaces/A%23x", spaces, false},
        {"spaces/A%5Cx", spaces, false},
        {"spaces/A%0Ax", spaces, false},
        {"%2e%2e/x", "", false},
        {"spaces/AAA%2Fmessages%2FBBB", spaces, false},
        {"spaces/AAA%2fx", spaces, false},
        {"spaces/AAA%252Fx", spaces, false},
        {"a%2Fb", "", false},
        {"spaces/%2e", spaces, false},
        {"spaces/AAA/%2E/x", spaces, false},
        {"spaces/A%0Dx", spaces, false},
        {"spaces/A%00x", spaces, false},
        {"spaces/A%09x", spaces, false},
        {"spaces/A%7Fx", spaces, false},
        {"spaces/A%E2%80%A8x", spaces, false},
        {"spaces/A%250Dx", spaces, false},
        // Four nested encodings are read; a fifth is refused however harmless, and however long.
        {"spaces/A%25252525", spaces, true},
        {"spaces/A%2525252525", spaces, false},
        {"spaces/A%" + QStringLiteral("25").repeated(40'000) + "2e", spaces, false},
    };
    // Failure messages are cut to 80 characters because the longest name in the table has over
    // 80,000.
    for (const auto &c : cases) {
        const std::optional<ChatError> error = resourceNameError(c.name, c.prefix);
        if (c.valid)
            EXPECT_EQ(error, std::nullopt) << c.name.left(80).toStdString();
        else
            EXPECT_EQ(error, invalidName()) << c.name.left(80).toStdString();
    }
}

TEST(GoogleURL, QueryItemsAreSortedAndFullyEncoded) {
    // The items are given out of order and hold characters that would otherwise split or end the
    // query, such as "&", ";", "#" and "+". A space must become %20, since "+" is not read as a
    // space everywhere.
    const QUrl url = GoogleChatService::makeURL(
        QStringLiteral("/v1/spaces/AAA/messages"),
        {{"pageToken", "a+b c/="}, {"pageSize", "100"}, {"filter", QStringLiteral("thread.name = \u00fc&x;y?#")}},
        QStringLiteral("chat.googleapis.com"));
    EXPECT_EQ(url.toEncoded(), QByteArray("https://chat.googleapis.com/v1/spaces/AAA/messages"
                                          "?filter=thread.name%20%3D%20%C3%BC%26x%3By%3F%23"
                                          "&pageSize=100&pageToken=a%2Bb%20c%2F%3D"));
}

TEST(GoogleURL, PathCharactersAreSentAsDataNeverAsSyntax) {
    // The path is taken as plain text, so its "%" is encoded too: "%2e" goes out as "%252e", and a
    // server that decodes once sees "%2e" again and not a dot. Likewise "?" and "#" cannot start a
    // query or a fragment.
    const QUrl url = GoogleChatService::makeURL(QStringLiteral("/v1/spaces/a b%2e?#"), {}, QStringLiteral("h.test"));
    EXPECT_EQ(url.toEncoded(), QByteArray("https://h.test/v1/spaces/a%20b%252e%3F%23"));
    EXPECT_EQ(url.path(), QStringLiteral("/v1/spaces/a b%2e?#"));
}

TEST(GoogleURL, RefusesWhatGivesNoURL) {
    const auto urlError = [](const QString &path, const QString &host) -> std::optional<ChatError> {
        try {
            (void)GoogleChatService::makeURL(path, {}, host);
        } catch (const ChatError &error) {
            return error;
        }
        return std::nullopt;
    };
    // A path must begin with a slash and the host must not be empty. The last check passes valid
    // values for both, which shows that the refusals come from the inputs and not from the helper.
    const ChatError invalid = ChatError::invalidInput(QStringLiteral("Invalid Google resource."));
    EXPECT_EQ(urlError(QStringLiteral("v1/spaces"), QStringLiteral("h.test")), invalid);
    EXPECT_EQ(urlError(QString(), QStringLiteral("h.test")), invalid);
    EXPECT_EQ(urlError(QStringLiteral("/v1"), QString()), invalid);
    EXPECT_EQ(urlError(QStringLiteral("/v1"), QStringLiteral("h.test")), std::nullopt);
}

TEST(GoogleRetryAfter, SecondsOrHttpDateFromNow) {
    const Timestamp now = Timestamp::fromSecondsSince1970(784111777); // Sun, 06 Nov 1994 08:49:37 GMT
    // After spaces and tabs are trimmed, the whole header must be a number or a date. Numbers may
    // be signed, fractional, exponential or hexadecimal ("0x10" is 16), but must be finite, and
    // negative ones become 0. Dates are measured from now: 08:49:47 is 10 s ahead, 08:49:27 is
    // past and gives 0, and the next day gives 86400. A date needs its weekday, a day that exists
    // and GMT. A newline is not trimmed, so it spoils the value.
    const struct {
        std::optional<QByteArray> header;
        std::optional<double> seconds;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"120", 120.0},
        {"2.5", 2.5},
        {" \t7 \t", 7.0},
        {"-5", 0.0},
        {"+3", 3.0},
        {"1e1", 10.0},
        {"0x10", 16.0},
        {"inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"120\n", std::nullopt},
        {"\n120", std::nullopt},
        {"12 0", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:47 GMT", 10.0},
        {"Sun, 06 Nov 1994 08:49:27 GMT", 0.0},
        {"Mon, 07 Nov 1994 08:49:37 GMT", 86400.0},
        {"Sun, 06 Nov 1994 08:49:47 PST", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:47 GMT", std::nullopt},
        {"06 Nov 1994 08:49:47 GMT", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseRetryAfter(c.header, now), c.seconds) << c.header.value_or("(none)").toStdString();
    // The length is given because a QByteArray built from the literal alone would stop at the NUL
    // and hold just "5", which is valid.
    EXPECT_EQ(parseRetryAfter(QByteArray("5\0", 2), now), std::nullopt) << "an embedded NUL is not consumed";
}

TEST(GoogleFieldMask, RejectionIsRecognisedInTheErrorText) {
    // Matching ignores case and accepts several wordings. The singular "Invalid field" is not
    // enough, as it may concern any field of the request body. Bytes that are not valid UTF-8 do
    // not prevent a match in the rest of the text.
    EXPECT_TRUE(isFieldMaskRejection(R"({"error":{"message":"Invalid FIELDS parameter"}})"));
    EXPECT_TRUE(isFieldMaskRejection("bad Field Selection"));
    EXPECT_TRUE(isFieldMaskRejection("invalid field mask"));
    EXPECT_TRUE(isFieldMaskRejection("FieldMask refused"));
    EXPECT_TRUE(isFieldMaskRejection("\xff\xfe fields"));
    EXPECT_FALSE(isFieldMaskRejection(R"({"error":{"message":"Invalid field"}})"));
    EXPECT_FALSE(isFieldMaskRejection(""));
}

TEST(GoogleJSON, OnlyATopLevelObjectIsAnAnswer) {
    // An empty object is a real answer and differs from no value, which stands for text that is
    // broken or has something other than an object at the top level.
    EXPECT_EQ(GoogleChatService::parseJSONObject("{}"), GoogleObject());
    EXPECT_EQ(GoogleChatService::parseJSONObject(R"({"a":"b"})"),
              GoogleObject({{"a", GoogleValue::string(QStringLiteral("b"))}}));
    EXPECT_EQ(GoogleChatService::parseJSONObject("[]"), std::nullopt);
    EXPECT_EQ(GoogleChatService::parseJSONObject("\"text\""), std::nullopt);
    EXPECT_EQ(GoogleChatService::parseJSONObject("{"), std::nullopt);
    EXPECT_EQ(GoogleChatService::parseJSONObject("<html></html>"), std::nullopt);
}

TEST(GooglePaging, FollowsTokensAndRefusesOneThatComesBack) {
    // Builds a page function that answers its nth call with the nth token and, once the list is
    // used up, with a page that has none. The list of asked tokens doubles as the call counter, so
    // it is appended to before it is used as an index, and it must be empty at the start and
    // outlive the paging.
    const auto pages = [](QStringList tokens, QList<std::optional<QString>> *asked) {
        return [tokens, asked](std::optional<QString> pageToken) -> QCoro::Task<std::optional<GoogleObject>> {
            asked->append(pageToken);
            GoogleObject page;
            if (asked->size() <= tokens.size())
                page.values.insert("nextPageToken", GoogleValue::string(tokens.at(asked->size() - 1)));
            co_return page;
        };
    };

    QList<std::optional<QString>> asked;
    runTask(GoogleChatService::forEachPage(pages({"A", "B"}, &asked)));
    // The first page is asked for without a token; each later call passes on the token from the
    // page before. The third page has none, which ends the listing.
    EXPECT_EQ(asked, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("A"), QStringLiteral("B")}));

    asked.clear();
    runTask(GoogleChatService::forEachPage(pages({""}, &asked)));
    EXPECT_EQ(asked.size(), 1) << "an empty token ends the listing";

    asked.clear();
    // The second page returns the "A" it was asked for with, so the error comes before a third
    // call and "B" is never reached.
    EXPECT_EQ(runTaskExpecting<ChatError>(GoogleChatService::forEachPage(pages({"A", "A", "B"}, &asked))),
              ChatError::unsupported(QStringLiteral("Google repeated a pagination cursor.")));
    EXPECT_EQ(asked.size(), 2);

    asked.clear();
    // Returning no page is a normal way to end early: the task completes without an error.
    runTask(GoogleChatService::forEachPage(
        [&asked](std::optional<QString> token) -> QCoro::Task<std::optional<GoogleObject>> {
            asked.append(token);
            co_return std::nullopt;
        }));
    EXPECT_EQ(asked.size(), 1) << "a page function that returns nothing stops";
}
