/*
 * Checks which parts of a message text are taken for links and which URL each one gets. The tests
 * pass plain text to LinkDetector, and a small helper turns the returned ranges back into the text
 * they cover. Expected results can then be written as pairs of visible text and target, and an
 * empty list means that nothing may be linked.
 */
#include "Platform/LinkDetector.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct Found {
    QString text;
    QString url;
    friend bool operator==(const Found &, const Found &) = default;
};

// GoogleTest finds this function through the namespace of Found and prints readable pairs on a
// mismatch. It has to stay in the same namespace as the type.
void PrintTo(const Found &found, std::ostream *out) {
    *out << '"' << found.text.toStdString() << "\" -> " << found.url.toStdString();
}

// Cuts the text out by the reported range, so a wrong start or length shows up as a wrong string.
QList<Found> find(const QString &text) {
    QList<Found> found;
    for (const LinkDetector::Match &match : LinkDetector::matches(text))
        found.append({text.mid(match.start, match.length), match.url.toString()});
    return found;
}

struct Case {
    const char *text;
    QList<Found> expected;
};

TEST(LinkDetector, FindsLinksAndLeavesOutSurroundingPunctuation) {
    // Trailing punctuation is dropped, but the same character inside a link stays: of the two
    // question marks in "q?a=1&b=2#top?" only the last goes. A closing bracket stays if its
    // partner is within the link, as in A_(b). Text and URL differ for the uppercase link, whose
    // scheme and host become lowercase while the path keeps its case.
    const Case cases[] = {
        {"see https://example.com/a.", {{"https://example.com/a", "https://example.com/a"}}},
        {"(see https://example.com/a)", {{"https://example.com/a", "https://example.com/a"}}},
        {"(https://en.example.org/wiki/A_(b)) done",
         {{"https://en.example.org/wiki/A_(b)", "https://en.example.org/wiki/A_(b)"}}},
        {"[https://example.com/x]", {{"https://example.com/x", "https://example.com/x"}}},
        {"https://example.com/x?, then http://foo.org/y!",
         {{"https://example.com/x", "https://example.com/x"}, {"http://foo.org/y", "http://foo.org/y"}}},
        {"Is it https://example.com/q?a=1&b=2#top?", {{"https://example.com/q?a=1&b=2#top", "https://example.com/q?a=1&b=2#top"}}},
        {"\u201Chttps://example.com/q\u201D", {{"https://example.com/q", "https://example.com/q"}}},
        {"<https://example.com/q>", {{"https://example.com/q", "https://example.com/q"}}},
        {"HTTPS://EXAMPLE.COM/A", {{"HTTPS://EXAMPLE.COM/A", "https://example.com/A"}}},
        {"https://user:pw@example.com:8443/x", {{"https://user:pw@example.com:8443/x", "https://user:pw@example.com:8443/x"}}},
        {"same https://a.com/x and https://a.com/x",
         {{"https://a.com/x", "https://a.com/x"}, {"https://a.com/x", "https://a.com/x"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LinkDetector, FindsBareDomainsAsHttpLinks) {
    const Case cases[] = {
        {"Visit www.example.org today", {{"www.example.org", "http://www.example.org"}}},
        {"meet.google.com/abc-defg-hij.", {{"meet.google.com/abc-defg-hij", "http://meet.google.com/abc-defg-hij"}}},
        {"at example.com:8080/x?q=1#f, ok", {{"example.com:8080/x?q=1#f", "http://example.com:8080/x?q=1#f"}}},
        {"bbc.co.uk!", {{"bbc.co.uk", "http://bbc.co.uk"}}},
        {"example.com.Next sentence", {{"example.com", "http://example.com"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LinkDetector, LeavesOtherTextAlone) {
    // Near misses: file names and abbreviations with dots, a mail address, a scheme without a host
    // or glued to a letter, a scheme that is not linked, and domains that touch a hyphen.
    const char *const texts[] = {
        "",
        "no links here",
        "Node.js, file.txt, e.g. this, i.e. that, version 1.2.3",
        "mail bob@example.com",
        "https:// nothing",
        "https://",
        "xhttps://example.com/glued",
        "ftp://example.com/file",
        "example.com-like",
        "-example.com",
    };
    for (const char *text : texts)
        EXPECT_EQ(find(QString::fromUtf8(text)), QList<Found>()) << text;
}

TEST(LinkDetector, LongRunsOfFalseStartsAndClosingBrackets) {
    const QString a = QStringLiteral("http://a");
    const struct {
        QString text;
        QList<Found> expected;
    } cases[] = {
        // Every "a!http:" is no host; only the last start makes a link.
        {QStringLiteral("!http://a").repeated(10'000), {{a, a}}},
        {QStringLiteral("http://[").repeated(10'000), {}},
        {a + QStringLiteral(")").repeated(100'000), {{a, a}}},
        {QStringLiteral("a.com/") + QStringLiteral(")").repeated(100'000), {{"a.com/", "http://a.com/"}}},
        {QStringLiteral("a.com:99999/!").repeated(10'000), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find(c.text), c.expected) << c.text.left(20).toStdString();
}

TEST(LinkDetector, RangesCountUtf16CodeUnits) {
    const QString text = QString::fromUtf8("\U0001F600 https://a.com \u00E9 b.org");
    const QList<LinkDetector::Match> matches = LinkDetector::matches(text);
    ASSERT_EQ(matches.size(), 2);
    // The emoji takes two code units and the space one, so the link starts at 3. It ends at 16,
    // and a space, the single unit of U+00E9 and another space put "b.org" at 19.
    EXPECT_EQ(matches[0].start, 3);
    EXPECT_EQ(matches[0].length, 13);
    EXPECT_EQ(matches[1].start, 19);
    EXPECT_EQ(matches[1].length, 5);
}

} // namespace
} // namespace orvane
