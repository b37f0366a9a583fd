#include "App/Timeline/Text/MessageText.h"

#include "support/RecordingUrlOpener.h"
#include "support/Screenshot.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(MessageTextTest, ShowsServerTextAsRichTextOnlyAndSelectable) {
    RecordingUrlOpener opener;
    MessageText text(opener);
    text.setMessageText(QStringLiteral("<b>not bold</b> **bold**"));
    EXPECT_EQ(text.textFormat(), Qt::RichText);
    EXPECT_FALSE(text.openExternalLinks());
    EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(text.text().contains(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt; <strong>bold</strong>")));
    EXPECT_EQ(text.messageText(), QStringLiteral("<b>not bold</b> **bold**"));
}

TEST(MessageTextTest, AClickedLinkOpensThroughTheUrlOpener) {
    RecordingUrlOpener opener;
    MessageText text(opener);
    text.setMessageText(QStringLiteral("[open the page](https://example.com/page)"));
    text.resize(text.sizeHint());
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    QTest::mouseClick(&text, Qt::LeftButton, Qt::NoModifier, QPoint(10, text.height() / 2));
    EXPECT_EQ(opener.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
}

TEST(MessageTextTest, AnActivatedLinkIsCheckedAgainBeforeItOpens) {
    RecordingUrlOpener opener;
    MessageText text(opener);
    for (const char *href : {"javascript:alert(1)", "file:///etc/passwd", "https:///nohost", "myapp://x", "relative/path",
                             "mailto:ann@example.com?attach=/etc/passwd&subject=Hi", "https://example.com/ok"})
        emit text.linkActivated(QString::fromUtf8(href));
    EXPECT_EQ(opener.openedUrls(), (QList<QUrl>{QUrl(QStringLiteral("mailto:ann@example.com?subject=Hi")),
                                                QUrl(QStringLiteral("https://example.com/ok"))}));
}

TEST(MessageTextTest, LooksLikeFormattedTextWithHostileInputAsText) {
    RecordingUrlOpener opener;
    QWidget window;
    window.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&window);
    const char *bodies[] = {
        "Plain *emphasis*, **strong**, ~~struck~~ and `code` with [a link](https://example.com) and https://example.org.",
        "Spaces   kept,\nline breaks kept\n# not a heading\n- not a list\n> not a quote",
        "Hostile: <b>tags</b> <script>alert(1)</script> [js](javascript:alert(1)) [file](file:///etc/passwd) <users/all>",
        "A long line that has to wrap because it is far wider than the column it stands in, with a long address "
        "https://example.com/a/very/long/path/that/does/not/break/easily/at/all?with=query&and=more",
    };
    for (const char *body : bodies) {
        auto *text = new MessageText(opener, &window);
        text->setMessageText(QString::fromUtf8(body));
        layout->addWidget(text);
    }
    window.resize(360, window.heightForWidth(360) > 0 ? window.heightForWidth(360) : 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = saveScreenshot(window, QStringLiteral("message-text"));
    EXPECT_EQ(shot.width(), 360);
    // Wrapping keeps every body inside the column.
    for (auto *text : window.findChildren<MessageText *>())
        EXPECT_LE(text->geometry().right(), window.width());
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST(MessageTextTest, LinksTakeTheGivenColourAndTypedAttributesStayText) {
    RecordingUrlOpener opener;
    MessageText text(opener);
    text.setMessageText(QStringLiteral("[page](https://example.com) style=\"text-decoration: underline\""));
    text.setLinkColour(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(text.text().count(QStringLiteral("color: #123456")), 1);
    EXPECT_TRUE(text.text().contains(QStringLiteral("style=&quot;text-decoration: underline&quot;")));
    text.setLinkColour(QColor(0x65, 0x43, 0x21));
    EXPECT_TRUE(text.text().contains(QStringLiteral("color: #654321")));
    EXPECT_FALSE(text.text().contains(QStringLiteral("#123456")));
}

TEST(MessageTextTest, LineSpacingAddsToEveryLineOfTheText) {
    RecordingUrlOpener opener;
    MessageText text(opener);
    text.setWordWrap(false);
    text.setMessageText(QStringLiteral("one\ntwo\nthree"));
    const int tight = text.sizeHint().height();
    text.setLineSpacing(2);
    EXPECT_GE(text.sizeHint().height(), tight + 4);
}

} // namespace
} // namespace orvane
