/*
 * Checks which links may be opened and in what form. Web addresses need a host and pass as they
 * are, mail links are rebuilt from a few accepted fields, and other schemes give no value. Each
 * address is parsed by QUrl before the policy sees it.
 */
#include "App/Timeline/Text/MessageLinkPolicy.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace orvane {
namespace {

std::optional<QString> opened(const char *address) {
    const std::optional<QUrl> url = MessageLinkPolicy::openableUrl(QUrl(QString::fromUtf8(address)));
    // Written fully encoded, so escapes stay visible in the comparison; a refusal stays distinct
    // from an empty address.
    return url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
}

TEST(MessageLinkPolicyTest, WebAddressesWithAHostOpenAsTheyAre) {
    EXPECT_EQ(opened("https://example.com/a?b=c#d"), QStringLiteral("https://example.com/a?b=c#d"));
    // QUrl puts the scheme and host in lower case, while the path keeps its case.
    EXPECT_EQ(opened("HTTP://Example.COM/x"), QStringLiteral("http://example.com/x"));
    for (const char *refused : {"https:///path", "http:word", "//example.com/x", "docs/readme.md", "file:///etc/passwd",
                                "ftp://example.com/f", "javascript:alert(1)", "data:text/html,hi", "myapp://open", "", "https://exa mple.com"})
        EXPECT_EQ(opened(refused), std::nullopt) << refused;
}

TEST(MessageLinkPolicyTest, MailLinksKeepOnlyRecipientsSubjectBodyAndCopies) {
    struct Case {
        const char *address;
        std::optional<QString> opens;
    };
    // Field names match in any case and come out in lower case, and of a repeated field the first
    // one stays. A bad recipient refuses the whole link, but a bad copy address drops only that
    // field.
    const Case cases[] = {
        {"mailto:ann@example.com", QStringLiteral("mailto:ann@example.com")},
        {"mailto:ann@example.com,bob@example.org?subject=Hi", QStringLiteral("mailto:ann@example.com,bob@example.org?subject=Hi")},
        {"mailto:ann@example.com?subject=Hi&body=Text&attach=/etc/passwd&cc=cy@example.com&bcc=x@example.com&in-reply-to=z",
         QStringLiteral("mailto:ann@example.com?subject=Hi&body=Text&cc=cy@example.com")},
        {"MAILTO:ann@example.com?ATTACH=/etc/passwd&Subject=Hi", QStringLiteral("mailto:ann@example.com?subject=Hi")},
        {"mailto:?subject=Hi", QStringLiteral("mailto:?subject=Hi")},
        {"mailto:ann@example.com?subject=a&subject=b", QStringLiteral("mailto:ann@example.com?subject=a")},
        // A field hidden in a recipient or a copy makes no address.
        {"mailto:ann@example.com%3Fattach=/etc/passwd", std::nullopt},
        {"mailto:ann@example.com?cc=cy@example.com%3Fattach%3D/etc/passwd", QStringLiteral("mailto:ann@example.com")},
        {"mailto:not an address", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(opened(c.address), c.opens) << c.address;

    // An encoded field inside the body stays body text.
    const std::optional<QUrl> url = MessageLinkPolicy::openableUrl(QUrl(QStringLiteral("mailto:ann@example.com?body=x%26attach%3D%2Fetc%2Fpasswd")));
    ASSERT_TRUE(url);
    // The query is split at each plain & first and decoded after. Decoded too early, %26 would end
    // the body at x and start an attach field, giving two items.
    const QList<std::pair<QString, QString>> items = QUrlQuery(*url).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].first, QStringLiteral("body"));
    EXPECT_EQ(items[0].second, QStringLiteral("x&attach=/etc/passwd"));
}

} // namespace
} // namespace orvane
