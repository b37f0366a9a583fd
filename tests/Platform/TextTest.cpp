/*
 * Checks Unicode text helpers on QString: canonical comparison, hashing and normalisation,
 * counting and cutting by user-perceived characters, and trimming. Most tests walk a table of
 * UTF-16 literals and name the current row with SCOPED_TRACE, so a failure shows its input. The
 * last test runs the same helpers over a borrowed buffer, where the length is the sole sign of the
 * end.
 */
#include "Platform/Text.h"

#include <gtest/gtest.h>

namespace text = orvane::text;

namespace {

std::string utf8(const QString &value) {
    return value.toStdString();
}

} // namespace

TEST(Text, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
    struct Case {
        const char16_t *a;
        const char16_t *b;
        bool equal;
    };
    const Case cases[] = {
        {u"\u00E9", u"e\u0301", true},              // é composed and decomposed
        {u"caf\u00E9!", u"cafe\u0301!", true},
        {u"\u212B", u"\u00C5", true},               // Angstrom sign is a singleton of Å
        {u"q\u0307\u0323", u"q\u0323\u0307", true}, // combining marks in either order
        {u"\uAC00", u"\u1100\u1161", true},         // Hangul syllable and its jamo
        {u"\uFB01", u"fi", false},                  // a ligature is only compatibility-equal
        {u"e", u"\u00E9", false},
        {u"", u"", true},
    };
    for (const Case &c : cases) {
        // Without a length, fromUtf16 reads up to the terminating zero, so a row can't contain
        // U+0000.
        const QString a = QString::fromUtf16(c.a);
        const QString b = QString::fromUtf16(c.b);
        SCOPED_TRACE(utf8(a) + " / " + utf8(b));
        EXPECT_EQ(text::canonicallyEqual(a, b), c.equal);
        // Hashes are compared for equal pairs alone, since two different texts may share a hash by
        // chance. Both calls need the same seed, here 7.
        if (c.equal) {
            EXPECT_EQ(text::canonicalHash(a, 7), text::canonicalHash(b, 7));
            EXPECT_EQ(text::nfc(a), text::nfc(b));
            EXPECT_EQ(text::nfd(a), text::nfd(b));
        }
    }
    // The loop compares each form with itself, so it would still pass if nfc and nfd were swapped.
    // These two lines pin the direction: nfc joins the letter and its mark, nfd takes them apart.
    EXPECT_EQ(text::nfc(QString::fromUtf16(u"e\u0301")), QString::fromUtf16(u"\u00E9"));
    EXPECT_EQ(text::nfd(QString::fromUtf16(u"\u00E9")), QString::fromUtf16(u"e\u0301"));
}

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case {
        const char16_t *text;
        qsizetype count;
    };
    // Counts are neither UTF-16 units nor code points. The family of four is 11 units (four emoji
    // of two units each and three joiners) and counts as 1. The four regional indicators pair up
    // from the left and count as 2.
    const Case cases[] = {
        {u"", 0},
        {u"abc", 3},
        {u"e\u0301", 1},                                              // combining acute
        {u"a\u0308\u0301b", 2},                                       // two marks on one base
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1}, // family ZWJ sequence
        {u"\U0001F3F3\uFE0F\u200D\U0001F308", 1},                     // rainbow flag
        {u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2},             // two regional-indicator flags
        {u"\U0001F44D\U0001F3FD", 1},                                 // emoji with skin tone
        {u"\r\n", 1},
        {u"\u1100\u1161\u11A8", 1},                                   // Hangul jamo syllable
        {u"\u0915\u094D\u0937", 1},                                   // Devanagari conjunct
    };
    for (const Case &c : cases) {
        const QString value = QString::fromUtf16(c.text);
        SCOPED_TRACE(utf8(value));
        EXPECT_EQ(text::characterCount(value), c.count);
    }
}

TEST(Text, PrefixNeverSplitsACharacter) {
    const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString accented = QString::fromUtf16(u"e\u0301");
    // Four characters in 12 UTF-16 units: the family takes 8, the plain letter 1, the accented
    // letter 2 and the last letter 1. A prefix of 3 characters is therefore 11 units long.
    const QString value = family + QStringLiteral("a") + accented + QStringLiteral("z");
    EXPECT_EQ(text::prefixCharacters(value, 0), QString());
    EXPECT_EQ(text::prefixCharacters(value, 1), family);
    EXPECT_EQ(text::prefixCharacters(value, 3), family + QStringLiteral("a") + accented);
    EXPECT_EQ(text::prefixCharacters(value, 4), value);
    // A limit beyond the end gives the whole text, so callers need not check the length first.
    EXPECT_EQ(text::prefixCharacters(value, 100), value);
    EXPECT_EQ(text::prefixCharacters(QString(), 3), QString());
}

TEST(Text, TrimsWhiteSpaceAndLineBreaksOnly) {
    struct Case {
        const char16_t *input;
        const char16_t *expected;
    };
    const Case cases[] = {
        {u" \t\n hello \r\n", u"hello"},
        {u"\u00A0x\u00A0", u"x"},         // no-break space
        {u"\u2028x\u2029", u"x"},         // line and paragraph separators
        {u"\u0085x\u3000", u"x"},         // NEL and ideographic space
        {u"\u000B\u000Cx\u1680\u202F", u"x"},
        {u"\u200Bx\u200B", u"\u200Bx\u200B"}, // zero-width space is not white space
        {u"\uFEFFx", u"\uFEFFx"},
        {u"a \u00A0 b", u"a \u00A0 b"},   // inner white space stays
        {u" \u2003 ", u""},
        {u"", u""},
        {u" \U0001F600 ", u"\U0001F600"},
    };
    for (const Case &c : cases) {
        const QString input = QString::fromUtf16(c.input);
        SCOPED_TRACE(utf8(input));
        EXPECT_EQ(text::trimmed(input), QString::fromUtf16(c.expected));
    }
    EXPECT_TRUE(text::isWhitespaceOrNewline(U'\u2028'));
    EXPECT_TRUE(text::isWhitespaceOrNewline(U'\t'));
    EXPECT_FALSE(text::isWhitespaceOrNewline(U'\u200B'));
    EXPECT_FALSE(text::isWhitespaceOrNewline(U'x'));
}

TEST(Text, ReadsTextItDoesNotOwnWithoutCopyingItOrReadingPastItsEnd) {
    // The first six characters of a longer buffer: nothing marks where the text ends.
    static const char16_t buffer[] = u"cafe\u0301!\u0301tail";
    // fromRawData keeps a pointer instead of copying, so the buffer must outlive the string; being
    // static, it does. The text ends at the exclamation mark, and the next unit is another
    // combining acute. Code that read one unit too far would attach it to the mark, and the nfc
    // result would no longer match.
    const QString borrowed = QString::fromRawData(reinterpret_cast<const QChar *>(buffer), 6);
    const QString owned = QString::fromUtf16(u"cafe\u0301!");
    const QString composed = QString::fromUtf16(u"caf\u00E9!");

    EXPECT_EQ(text::nfc(borrowed), composed);
    EXPECT_EQ(text::nfd(borrowed), owned);
    EXPECT_TRUE(text::canonicallyEqual(borrowed, composed));
    EXPECT_EQ(text::canonicalHash(borrowed, 7), text::canonicalHash(owned, 7));
    // Six units make five characters, because the fourth is the letter with its accent. The prefix
    // of 4 below must therefore take five units.
    EXPECT_EQ(text::characterCount(borrowed), 5);
    EXPECT_EQ(text::prefixCharacters(borrowed, 4), QString::fromUtf16(u"cafe\u0301"));
    // Still the caller's buffer: reading it made no copy in its place.
    EXPECT_EQ(static_cast<const void *>(borrowed.constData()), static_cast<const void *>(buffer));
}
