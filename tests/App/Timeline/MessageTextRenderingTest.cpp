#include "App/Timeline/Text/MessageTextRendering.h"

#include <QFontInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// What Qt's rich-text engine makes of the rendered text, written compactly: plain text as is,
// styled runs as {tags|text} with i italic, b bold, s struck, c code, a=<href> a link; "!u" marks
// a link drawn without its underline. Paragraphs and line breaks are "\n".
QString describe(const QString &html) {
    QTextDocument document;
    document.setHtml(html);
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QString tags;
            if (format.fontItalic())
                tags += u'i';
            if (format.fontWeight() >= QFont::Bold)
                tags += u'b';
            if (format.fontStrikeOut())
                tags += u's';
            if (QFontInfo(format.font()).fixedPitch())
                tags += u'c';
            if (format.isAnchor())
                tags += QStringLiteral("a=") + format.anchorHref() + (format.fontUnderline() ? QString() : QStringLiteral("!u"));
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, u'\n');
            out += tags.isEmpty() ? text : u'{' + tags + u'|' + text + u'}';
        }
    }
    return out;
}

struct Case {
    const char *input;
    const char *shown;
};

void expectRendered(const Case &c) {
    const QString input = QString::fromUtf8(c.input);
    EXPECT_EQ(describe(renderedMessageText(input)), QString::fromUtf8(c.shown)) << "input: " << c.input;
}

TEST(MessageTextRenderingTest, InlineMarkdownIsStyled) {
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"*one* and _two_", "{i|one} and {i|two}"},
        {"**one** and __two__", "{b|one} and {b|two}"},
        {"~~gone~~ stays", "{s|gone} stays"},
        {"run `make test` now", "run {c|make test} now"},
        {"``a ` b``", "{c|a ` b}"},
        {"`a``b` ``c``", "{c|a``b} {c|c}"},
        {"***both***", "{ib|both}"},
        {"*outer **inner** outer*", "{i|outer }{ib|inner}{i| outer}"},
        {"*a **b*", "*a *{i|b}"},
        {"`*not emphasis*`", "{c|*not emphasis*}"},
        {"\\*escaped\\* and \\`tick\\`", "*escaped* and `tick`"},
        // Fences are backtick runs like any other: the lines between them become code, without
        // the language tag and the line breaks that only stand next to the fences.
        {"```\nfenced\n```", "{c|fenced}"},
        {"```cpp\nint x;\n\nx++;\n```", "{c|int x;\n\nx++;}"},
        {"```objective-c\n[a b];\n``` after", "{c|[a b];} after"},
        {"`one\ntwo`", "{c|one\ntwo}"},
    };
    for (const Case &c : cases)
        expectRendered(c);
}

TEST(MessageTextRenderingTest, WhatIsNotInlineSyntaxStaysAsTyped) {
    const Case cases[] = {
        {"# Not a heading", "# Not a heading"},
        {"- not\n* a list\n1. either", "- not\n* a list\n1. either"},
        {"> not a quote", "> not a quote"},
        {"    not a code block", "    not a code block"},
        {"three   spaces", "three   spaces"},
        {"line one\nline two\n\nafter a blank", "line one\nline two\n\nafter a blank"},
        {"snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4"},
        {"~one tilde~ and ~~~three~~~", "~one tilde~ and ~~~three~~~"},
        {"**never closed", "**never closed"},
        {"`never closed", "`never closed"},
        {"AT&T &amp; &lt;tag&gt;", "AT&T &amp; &lt;tag&gt;"},
        {"[no address] and [no target]()", "[no address] and no target"},
    };
    for (const Case &c : cases)
        expectRendered(c);
}

TEST(MessageTextRenderingTest, OnlyWebAndMailLinksStayLinks) {
    const Case cases[] = {
        {"[site](https://example.com/a?b=c)", "{a=https://example.com/a?b=c|site}"},
        {"[loud](HTTPS://EXAMPLE.COM/x)", "{a=https://example.com/x|loud}"},
        {"[plain](http://example.com)", "{a=http://example.com|plain}"},
        {"[write](mailto:ann@example.com)", "{a=mailto:ann@example.com|write}"},
        {"[title](https://example.com \"Example\")", "{a=https://example.com|title}"},
        {"[**bold** link](https://example.com)", "{ba=https://example.com|bold}{a=https://example.com| link}"},
        {"<https://example.com/auto>", "{a=https://example.com/auto|https://example.com/auto}"},
        {"<ann@example.com>", "{a=mailto:ann@example.com|ann@example.com}"},
        {"see https://example.com/x, or www.example.org.", "see {a=https://example.com/x|https://example.com/x}, or {a=http://www.example.org|www.example.org}."},
        {"[file](file:///etc/passwd)", "file"},
        {"[ftp](ftp://example.com/f)", "ftp"},
        {"[app](myapp://open/thing)", "app"},
        {"[relative](docs/readme.md)", "relative"},
        {"[hostless](http:word)", "hostless"},
        {"[empty host](https:///path)", "empty host"},
        {"<ftp://example.com/f>", "ftp://example.com/f"},
        // A link's label holds no other link; the outer brackets stay text.
        {"[a [b](https://b.example)](https://a.example)", "[a {a=https://b.example|b}]({a=https://a.example|https://a.example})"},
    };
    for (const Case &c : cases)
        expectRendered(c);
}

// Only the renderer's own tags reach Qt, and every link it made is one a click may open.
void expectSafe(const QString &input) {
    const QString html = renderedMessageText(input);
    static const QRegularExpression kOwnTag(QStringLiteral(R"(<(/?)(div|em|strong|s|code|a|br)[ >])"));
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1))
        EXPECT_TRUE(kOwnTag.match(html, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption).hasMatch())
            << html.toStdString();
    static const QRegularExpression kHref(QStringLiteral(R"re(href="([^"]*)")re"));
    for (auto match = kHref.globalMatch(html); match.hasNext();) {
        const QString href = match.next().captured(1);
        EXPECT_TRUE(href.startsWith(QStringLiteral("https://")) || href.startsWith(QStringLiteral("http://")) ||
                    href.startsWith(QStringLiteral("mailto:")))
            << "input: " << input.toStdString() << " href: " << href.toStdString();
    }
}

TEST(MessageTextRenderingTest, HostileInputStaysText) {
    const Case cases[] = {
        {"<b>bold?</b> <i>no</i>", "<b>bold?</b> <i>no</i>"},
        {"<script>alert(1)</script>", "<script>alert(1)</script>"},
        {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"},
        // The address inside stays a bare address, which any message may hold.
        {"<a href=\"https://evil.example\">x</a>", "<a href=\"{a=https://evil.example|https://evil.example}\">x</a>"},
        {"[click](javascript:alert(1))", "click"},
        {"[click](JaVaScRiPt:alert(1))", "click"},
        {"<javascript:alert(1)>", "javascript:alert(1)"},
        {"[data](data:text/html,<script>alert(1)</script>)", "data"},
        {"[x](data:text/html;base64,PHNjcmlwdD4=)", "x"},
        {"[x](file:///home/me/.ssh/id_rsa)", "x"},
        {"[x](https://example.com/\"onmouseover=alert(1))", "{a=https://example.com/%22onmouseover=alert(1)|x}"},
        {"hi <users/all> and <users/112233>", "hi <users/all> and <users/112233>"},
        {"**<users/all>**", "{b|<users/all>}"},
    };
    for (const Case &c : cases) {
        expectRendered(c);
        expectSafe(QString::fromUtf8(c.input));
    }
}

TEST(MessageTextRenderingTest, LinksBracketsAndTitlesPairAsTypedWhateverCameBefore) {
    const Case cases[] = {
        {"[a](https://a.example \"t\")", "{a=https://a.example|a}"},
        {"[a](https://a.example (t))", "{a=https://a.example|a}"},
        // A title that never closes leaves that link as text, not a later one.
        {"[a](x (t [b](https://b.example)", "[a](x (t {a=https://b.example|b}"},
        // The first title ends at the second link's quote, which leaves the first link as text.
        {"[a](x \"t [b](https://b.example \"u\")", "[a](x \"t {a=https://b.example|b}"},
        // Links do not nest, but a bracket opened after a link may be one.
        {"[[a](https://a.example)](x)", "[{a=https://a.example|a}](x)"},
        {"[[a](https://a.example)] [c](https://c.example)", "[{a=https://a.example|a}] {a=https://c.example|c}"},
        {"*x [a](https://a.example) *y* z", "*x {a=https://a.example|a} {i|y} z"},
        {"*x [*a*](https://a.example)*", "{i|x }{ia=https://a.example|a}"},
        // An address runs over later ones while its parentheses balance; an escaped one does not count.
        {"[a](x(y)[b](https://b.example)", "[a](x(y){a=https://b.example|b}"},
        {"[a](https://a.example/\\(x)", "{a=https://a.example/(x|a}"},
    };
    for (const Case &c : cases)
        expectRendered(c);
}

// An address nests parentheses 32 deep; one deeper and it is no address, only a bare link.
TEST(MessageTextRenderingTest, AddressesNestParenthesesUpToALimit) {
    const auto nested = [](int depth) {
        return QStringLiteral("https://a.example/") + QString(depth, u'(') + u'x' + QString(depth, u')');
    };
    EXPECT_EQ(describe(renderedMessageText(QStringLiteral("[a](") + nested(32) + u')')), QStringLiteral("{a=") + nested(32) + QStringLiteral("|a}"));
    EXPECT_EQ(describe(renderedMessageText(QStringLiteral("[a](") + nested(33) + u')')),
              QStringLiteral("[a]({a=") + nested(33) + u'|' + nested(33) + QStringLiteral("})"));
}

// Text built to send the parser back over what follows renders as what it is.
TEST(MessageTextRenderingTest, LongHostileShapesRenderAsTheirText) {
    const QString shapes[] = {QStringLiteral("[](a ("), QStringLiteral("[](a \""), QStringLiteral("[]((x)"),
                              QStringLiteral("<a:b"), QStringLiteral("[<a@b.c"), QStringLiteral("[](")};
    for (const QString &shape : shapes) {
        const QString text = shape.repeated(2'000);
        EXPECT_EQ(describe(renderedMessageText(text)), text) << shape.toStdString();
    }
    // Every title runs on to the last ")", after which no link closes.
    const QString titles = QStringLiteral("[](a (").repeated(2'000) + u')';
    EXPECT_EQ(describe(renderedMessageText(titles)), titles);
    // Every backtick run is longer than the ones before it.
    QString backticks;
    for (int length = 1; length <= 200; ++length)
        backticks += QString(length, u'`') + u'a';
    EXPECT_EQ(describe(renderedMessageText(backticks)), backticks);
    // Emphasis nested as deep as it goes.
    const QString nested = QStringLiteral("*a ").repeated(2'000) + QStringLiteral(" a*").repeated(2'000);
    EXPECT_EQ(describe(renderedMessageText(nested)),
              QStringLiteral("{i|") + QStringLiteral("a ").repeated(2'000) + QStringLiteral(" a").repeated(2'000) + u'}');
    const QString links = QString(2'000, u'[') + QStringLiteral("[a](https://a.example) ").repeated(200);
    EXPECT_EQ(describe(renderedMessageText(links)),
              QString(2'000, u'[') + QStringLiteral("{a=https://a.example|a} ").repeated(200));
}

// Random mixtures of every character the syntax uses, from fixed seeds so a failure repeats.
TEST(MessageTextRenderingTest, RandomSyntaxStaysEscapedAndLinksOnlyTheWebAndMail) {
    const QString alphabet = QStringLiteral("[]()<>*_~`\\\"' a:/@.hxtps\nmailo");
    for (quint32 seed = 1; seed <= 400; ++seed) {
        QRandomGenerator random(seed);
        QString text;
        const int length = random.bounded(1, 80);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        SCOPED_TRACE(seed);
        expectSafe(text);
    }
}

} // namespace
} // namespace orvane
