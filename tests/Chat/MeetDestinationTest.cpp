#include "Chat/MeetDestination.h"

#include "Chat/ChatError.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const ChatError refusal =
    ChatError::invalidInput(QStringLiteral("Enter a Google Meet link or a meeting code such as abc-defg-hij."));

std::optional<ChatError> parseError(const QString &text) {
    try {
        (void)MeetDestination::parse(text);
    } catch (const ChatError &error) {
        return error;
    }
    return std::nullopt;
}

TEST(MeetDestination, CodesGiveTheCanonicalLink) {
    const std::pair<const char *, const char *> cases[] = {
        {"abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        {"  ABC-DEFG-HIJ \n", "https://meet.google.com/abc-defg-hij"},
        {"\tAbC-dEfG-hIj\u2029", "https://meet.google.com/abc-defg-hij"},
    };
    for (const auto &[text, expected] : cases) {
        const QUrl url = MeetDestination::parse(QString::fromUtf8(text));
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(expected)) << text;
        EXPECT_EQ(url.path(), QStringLiteral("/abc-defg-hij"));
    }
}

TEST(MeetDestination, LinksAreReturnedAsWritten) {
    const std::pair<const char *, const char *> cases[] = {
        {"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        {" https://meet.google.com/AbC-DeFg-HiJ ", "https://meet.google.com/AbC-DeFg-HiJ"},
        {"https://meet.google.com/abc-defg-hij/", "https://meet.google.com/abc-defg-hij/"},
        {"https://meet.google.com:443/abc-defg-hij", "https://meet.google.com:443/abc-defg-hij"},
        {"HTTPS://MEET.GOOGLE.COM/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        {"https://meet.google.com/abc-defg-hij?authuser=1&hs=122#x", "https://meet.google.com/abc-defg-hij?authuser=1&hs=122#x"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(MeetDestination::parse(QString::fromUtf8(text)).toString(QUrl::FullyEncoded), QString::fromUtf8(expected)) << text;
}

TEST(MeetDestination, RefusesEverythingElseWithOneText) {
    const char *const texts[] = {
        "",
        "   ",
        "abc-defg-hi1",
        "abcdefg-hij",
        "abc-defghij",
        "ab-defg-hij",
        "abcd-defg-hij",
        "abc-def-hij",
        "abc-defg-hijk",
        "abc_defg_hij",
        "\u00E1bc-defg-hij",
        "abc-defg-hij extra",
        "meet.google.com/abc-defg-hij",
        "http://meet.google.com/abc-defg-hij",
        "https://meet.google.com:8443/abc-defg-hij",
        "https://meet.google.com:80/abc-defg-hij",
        "https://user@meet.google.com/abc-defg-hij",
        "https://user:secret@meet.google.com/abc-defg-hij",
        "https://:secret@meet.google.com/abc-defg-hij",
        "https://@meet.google.com/abc-defg-hij",
        "https://meet.example.com/abc-defg-hij",
        "https://meet.google.com.example.com/abc-defg-hij",
        "https://evil.example/meet.google.com/abc-defg-hij",
        "https://meet.google.com./abc-defg-hij",
        "https://\uFF4D\uFF45\uFF45\uFF54.google.com/abc-defg-hij",
        "https://meet.google.com",
        "https://meet.google.com/",
        "https://meet.google.com/lookup/abc-defg-hij",
        "https://meet.google.com/abc-defg-hij/extra",
        "https://meet.google.com/abc-defg-hij//",
        "https://meet.google.com/abc-defg-hi1",
        "https://meet.google.com/abc defg hij",
        "javascript:alert(1)",
        "file:///abc-defg-hij",
    };
    for (const char *text : texts)
        EXPECT_EQ(parseError(QString::fromUtf8(text)), refusal) << text;
}

QStringList linkTexts(const QString &text) {
    QStringList result;
    for (const QUrl &url : MeetDestination::links(text))
        result.append(url.toString(QUrl::FullyEncoded));
    return result;
}

TEST(MeetDestination, FindsMeetingLinksInText) {
    EXPECT_EQ(linkTexts(QStringLiteral("Join https://meet.google.com/abc-defg-hij. Or (https://meet.google.com/abc-defg-hij)!")),
              (QStringList{"https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"}));
    EXPECT_EQ(linkTexts(QStringLiteral("Agenda https://docs.example.com/x, call https://meet.google.com/XyZ-abcd-efg?pli=1 then "
                                       "https://meet.google.com:8443/abc-defg-hij and https://a:b@meet.google.com/abc-defg-hij")),
              (QStringList{"https://meet.google.com/XyZ-abcd-efg?pli=1"}));
}

TEST(MeetDestination, IgnoresCodesAndPlainLinksWithoutHttps) {
    EXPECT_EQ(linkTexts(QStringLiteral("the code is abc-defg-hij")), QStringList());
    EXPECT_EQ(linkTexts(QStringLiteral("meet.google.com/abc-defg-hij and http://meet.google.com/abc-defg-hij")), QStringList());
    EXPECT_EQ(linkTexts(QString()), QStringList());
}

} // namespace
} // namespace orvane
