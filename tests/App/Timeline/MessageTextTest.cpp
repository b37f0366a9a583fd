/*
 * Checks a label that turns message markup into rich text, by what it shows and by how closely it
 * follows a plain QLabel. The first tests follow typed text into escaped markup, and links out to
 * an opener that records addresses. Later ones put a MessageText beside a QLabel given the same
 * generated markup and compare their sizes and grabbed images. The last test compares one widget
 * with QLabel's own measuring after a chain of changes, so a remembered size that outlived its
 * cause shows up as a difference.
 */
#include "App/Timeline/Text/MessageText.h"

#include "support/RecordingUrlOpener.h"
#include "support/Screenshot.h"

#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Typed tags must come out escaped while the message's own marks become tags: the same string
// yields &lt;b&gt; for its typed tag and a strong element for its asterisks. With
// openExternalLinks off, QLabel emits linkActivated instead of opening the address itself, which
// leaves the decision to the code behind that signal.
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
    // The link is the whole message and the label has its hinted size, so a point 10 pixels in and
    // halfway down falls on the link's text. The exposed window above makes sure the label is laid
    // out before the click.
    QTest::mouseClick(&text, Qt::LeftButton, Qt::NoModifier, QPoint(10, text.height() / 2));
    EXPECT_EQ(opener.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
}

// Emitting the signal by hand skips the rendering, so the check made at opening time is tested
// alone. Of the seven addresses two reach the opener, in the order they were emitted. The mail
// address keeps its subject but loses the attach parameter, so an address can be rewritten as well
// as refused.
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
    // Declared before the window, so it is destroyed after the labels that the window owns and
    // that were given a reference to it.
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
    // A widget's heightForWidth is -1 when its layout does not depend on width; 400 then stands in
    // as the height.
    window.resize(360, window.heightForWidth(360) > 0 ? window.heightForWidth(360) : 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = saveScreenshot(window, QStringLiteral("message-text"));
    // A body that could not shrink to the column would raise the layout's minimum width and push
    // the window beyond the 360 asked for, so the width of the shot is worth checking too.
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
    // The text after the link looks like an HTML attribute. Its quotes must come out as &quot;, so
    // that recolouring the link cannot take it for the link's own style.
    text.setMessageText(QStringLiteral("[page](https://example.com) style=\"text-decoration: underline\""));
    text.setLinkColour(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(text.text().count(QStringLiteral("color: #123456")), 1);
    EXPECT_TRUE(text.text().contains(QStringLiteral("style=&quot;text-decoration: underline&quot;")));
    // No new message is set here: the colour alone must rebuild the markup, and the old colour
    // must be gone from it rather than overridden by a later one.
    text.setLinkColour(QColor(0x65, 0x43, 0x21));
    EXPECT_TRUE(text.text().contains(QStringLiteral("color: #654321")));
    EXPECT_FALSE(text.text().contains(QStringLiteral("#123456")));
}

TEST(MessageTextTest, LineSpacingAddsToEveryLineOfTheText) {
    RecordingUrlOpener opener;
    MessageText text(opener);
    // With wrapping off, the two line breaks alone make the three lines, whatever the font.
    text.setWordWrap(false);
    text.setMessageText(QStringLiteral("one\ntwo\nthree"));
    const int tight = text.sizeHint().height();
    text.setLineSpacing(2);
    // Three lines have two gaps, so a spacing of 2 adds at least 2 * 2 = 4 pixels. Spacing added
    // to all three lines would give 6, which passes as well.
    EXPECT_GE(text.sizeHint().height(), tight + 4);
}

TEST(MessageTextTest, PaintsAsALabelOfTheSameTextDoes) {
    // The reference is a plain rich-text label set up like the message text, which painted itself
    // through QLabel before it had its own document.
    struct Case {
        const char *name;
        const char *body;
        int width;
        // Added to the height the text needs. At 0 the box fits the text and vertical alignment
        // cannot show; 40 leaves room to tell top, centre and bottom apart.
        int extraHeight;
        std::function<void(QLabel &)> setUp;
    };
    const auto dark = [](QLabel &label) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x22));
        palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
        palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
        label.setPalette(palette);
        label.setAutoFillBackground(true);
    };
    const char *formatted =
        "Plain *emphasis*, **strong**, ~~struck~~ and `code` with [a link](https://example.com) and https://example.org.";
    const QList<Case> cases{
        {"formatted at its height", formatted, 300, 0, [](QLabel &) {}},
        {"centred in a taller label", formatted, 300, 40, [](QLabel &) {}},
        {"at the top of a taller label", formatted, 300, 40,
         [](QLabel &label) { label.setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"at the bottom, right aligned", formatted, 300, 40,
         [](QLabel &label) { label.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
        {"narrow and wrapping", "A long line https://example.com/a/very/long/path/that/does/not/break that wraps", 90, 0,
         [](QLabel &) {}},
        {"right to left", "שלום עולם, מה שלומך היום?", 200, 0, [](QLabel &) {}},
        {"dark", formatted, 300, 0, dark},
        {"disabled", formatted, 300, 0, [](QLabel &label) { label.setEnabled(false); }},
        {"margins", formatted, 300, 10,
         [](QLabel &label) {
             // The margin takes 5 from both sides and the contents margins take 3 and 7 more, so a
             // width of 300 leaves 300 - 10 - 10 = 280 for the text. Uneven values reveal a
             // mixed-up side.
             label.setMargin(5);
             label.setContentsMargins(3, 2, 7, 1);
         }},
        {"not wrapping", "one line that does not wrap\nand a second", 120, 0, [](QLabel &label) { label.setWordWrap(false); }},
        {"with a selection", formatted, 300, 0, [](QLabel &label) { label.setSelection(6, 20); }},
    };
    RecordingUrlOpener opener;
    for (const Case &testCase : cases) {
        MessageText text(opener);
        text.setLineSpacing(2);
        text.setMessageText(QString::fromUtf8(testCase.body));
        text.setLinkColour(QColor(0x1a, 0x73, 0xe8));
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setWordWrap(true);
        label.setTextInteractionFlags(text.textInteractionFlags());
        // The label receives nothing but the generated markup, so line spacing and link colour can
        // match only if that markup carries them.
        label.setText(text.text());
        // The cast gives both list elements one type; a braced list of two different pointer types
        // would not compile in this loop.
        for (QLabel *each : {static_cast<QLabel *>(&text), &label}) {
            testCase.setUp(*each);
            // The set-up has to run first, because margins and wrapping change the height asked
            // for here.
            each->resize(testCase.width, each->heightForWidth(testCase.width) + testCase.extraHeight);
        }
        // Stops the test on a mismatch, since images of different sizes would say nothing about
        // the painting.
        ASSERT_EQ(text.size(), label.size()) << testCase.name;
        EXPECT_EQ(text.grab().toImage(), label.grab().toImage()) << testCase.name;
        // Painted again after a change of width.
        text.resize(text.width() - 17, text.height());
        // The height stays as it was, so text that now wraps onto more lines may no longer fit.
        // Both widgets must break the lines anew and cut them off alike; a layout kept from the
        // first grab would differ.
        label.resize(label.width() - 17, label.height());
        EXPECT_EQ(text.grab().toImage(), label.grab().toImage()) << testCase.name << " narrower";
    }
}

TEST(MessageTextTest, MeasuresAsTheLabelDoesAndRemembersOnlyWhileNothingItDependsOnChanges) {
    // Each step changes what a size depends on; the label's own measurement is the reference.
    struct Step {
        const char *name;
        std::function<void(MessageText &)> change;
    };
    const QString longText = QStringLiteral(
        "A long line that wraps in a narrow column, with **strong** words, `code` and https://example.com/a/long/path "
        "and a second sentence so that wider columns still hold more than one line.");
    // The steps build on one another in a single widget, so the minimum height of 400, for
    // instance, still holds in those after it. The long text returns before the font, margin and
    // wrapping steps because a short text would hardly respond to them.
    const QList<Step> steps{
        {"first text", [&](MessageText &text) { text.setMessageText(longText); }},
        {"another text", [](MessageText &text) { text.setMessageText(QStringLiteral("short *one*\nand a second line")); }},
        {"no text", [](MessageText &text) { text.setMessageText(QString()); }},
        {"one long word",
         [](MessageText &text) { text.setMessageText(QStringLiteral("https://example.com/") + QString(90, u'x')); }},
        {"right to left", [](MessageText &text) { text.setMessageText(QStringLiteral("שלום עולם, מה שלומך היום? ~~כן~~")); }},
        {"back to the long text", [&](MessageText &text) { text.setMessageText(longText); }},
        {"a larger font", [](MessageText &text) { text.setFont(QFont(text.font().family(), 19)); }},
        {"line spacing", [](MessageText &text) { text.setLineSpacing(4); }},
        {"a link colour", [](MessageText &text) { text.setLinkColour(QColor(0x12, 0x34, 0x56)); }},
        {"contents margins", [](MessageText &text) { text.setContentsMargins(7, 3, 11, 5); }},
        {"a style sheet", [](MessageText &text) { text.setStyleSheet(QStringLiteral("padding: 6px")); }},
        {"an indent", [](MessageText &text) { text.setIndent(20); }},
        {"a margin", [](MessageText &text) { text.setMargin(9); }},
        {"centred at the top", [](MessageText &text) { text.setAlignment(Qt::AlignHCenter | Qt::AlignTop); }},
        {"a minimum height", [](MessageText &text) { text.setMinimumHeight(400); }},
        {"a minimum width", [](MessageText &text) { text.setMinimumWidth(150); }},
        {"no wrapping", [](MessageText &text) { text.setWordWrap(false); }},
        {"wrapping again", [](MessageText &text) { text.setWordWrap(true); }},
        {"a frame without an indent",
         [](MessageText &text) {
             // Undoes the indent of 20 set earlier. With a negative indent and a frame, QLabel
             // works out the indent from the font, so the font step that follows bears on it as
             // well.
             text.setIndent(-1);
             text.setFrameStyle(QFrame::Box | QFrame::Plain);
             text.setLineWidth(3);
         }},
        {"a smaller font", [](MessageText &text) { text.setFont(QFont(text.font().family(), 8)); }},
    };
    // Covers a negative width, zero, the neighbours 200 and 201, which must not share a kept
    // answer, and the largest width Qt allows a widget.
    const int widths[] = {-1, 0, 1, 80, 200, 201, 333, 640, QWIDGETSIZE_MAX};
    RecordingUrlOpener opener;
    MessageText text(opener);
    text.resize(300, 100);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    for (const Step &step : steps) {
        step.change(text);
        QCoreApplication::processEvents();
        // QLabel keeps its own hints across a new minimum size; an unchanged indent makes it measure again.
        text.setIndent(text.indent());
        // Asked twice and out of order, so that kept answers are asked for as well as new ones.
        for (int round = 0; round < 2; ++round) {
            // The qualified call bypasses virtual dispatch and runs QLabel's own measuring on the
            // same widget, so both sides see identical settings.
            EXPECT_EQ(text.sizeHint(), text.QLabel::sizeHint()) << step.name << ", round " << round;
            EXPECT_EQ(text.minimumSizeHint(), text.QLabel::minimumSizeHint()) << step.name << ", round " << round;
            for (const int width : widths)
                EXPECT_EQ(text.heightForWidth(width), text.QLabel::heightForWidth(width))
                    << step.name << ", width " << width << ", round " << round;
            // Goes to another width, repeats it and returns to the first, so an answer kept for
            // one width and handed out for another is caught.
            for (const int width : {640, 80, 80, 640})
                EXPECT_EQ(text.heightForWidth(width), text.QLabel::heightForWidth(width)) << step.name;
        }
    }
}

} // namespace
} // namespace orvane
