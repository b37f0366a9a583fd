/*
 * Checks the way between a draft string and the editor's document, in which each mention token
 * becomes a chip. Drafts are turned into fragments, inserted, and serialised again either as
 * tokens or as readable names. The token form has to return unchanged whatever members are known,
 * since they only supply the labels. Other tests cover plain text that looks like a token, new
 * labels on existing chips, and serialising a part of a document.
 */
#include "App/AppModel/Composer/MentionToken.h"
#include "App/Composer/ComposerMentionAttachment.h"
#include "App/Composer/ComposerText.h"
#include "ComposerTestMembers.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::composertest;

namespace {

// In the raw text a chip is one object replacement character, whatever its label's length.
const QString kChip(QChar::ObjectReplacementCharacter);

// A document holding the draft, as the editor builds it when the draft changes from outside.
std::unique_ptr<QTextDocument> documentOf(const QString &draft, const QList<ChatMember> &members = {}) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor(document.get()).insertFragment(attributedComposerText(draft, members, QFont()));
    return document;
}

QList<ComposerMentionAttachment> chipsOf(const QTextDocument &document) {
    QList<ComposerMentionAttachment> chips;
    // A cursor takes a document it may edit, hence the cast; nothing is changed here.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    const QString text = document.toRawText();
    for (qsizetype at = 0; at < text.size(); ++at) {
        // Within a paragraph a cursor's format is that of the character before it, so the
        // character at index 0 is read from position 1.
        cursor.setPosition(int(at + 1));
        if (std::optional<ComposerMentionAttachment> chip = ComposerMentionAttachment::from(cursor.charFormat()))
            chips.append(*chip);
    }
    return chips;
}

TEST(ComposerText, DraftsComeBackExactlyWhateverTheMembers) {
    const QList<ChatMember> someMembers{member("users/7", "A"), member("users/7", "B")};
    // A token needs a non-empty ID without spaces and the lower-case prefix; anything else stays
    // text. In "<users/a<users/b>" only the inner, closed token becomes a chip. A member's name
    // replaces the ID in the readable form, the first one if the ID occurs twice.
    const struct {
        QString draft;
        QString shown;
        QString readable;
    } cases[] = {
        {"Hi <users/all>", "Hi " + kChip, "Hi @all"},
        {"<users/7> and <users/42>\nnext <users/7>", kChip + " and " + kChip + "\u2029next " + kChip,
         "@A and @42\nnext @A"},
        {"<users/a><users/b><users/a<users/b>", kChip + kChip + "<users/a" + kChip, "@a@b<users/a@b"},
        {"<users/> <users/a b> <USERS/x> users/x", "<users/> <users/a b> <USERS/x> users/x",
         "<users/> <users/a b> <USERS/x> users/x"},
        {"", "", ""},
        {"\n\nx\n", "\u2029\u2029x\u2029", "\n\nx\n"},
    };
    for (const auto &c : cases) {
        for (const QList<ChatMember> &members : {QList<ChatMember>{}, someMembers}) {
            const auto document = documentOf(c.draft, members);
            // The token form is compared with and without members, since names must not leak into
            // the draft.
            EXPECT_EQ(serializedComposerText(*document, false), c.draft) << c.draft.toStdString();
        }
        const auto document = documentOf(c.draft, someMembers);
        EXPECT_EQ(document->toRawText(), c.shown) << c.draft.toStdString();
        EXPECT_EQ(serializedComposerText(*document, true), c.readable) << c.draft.toStdString();
    }
}

TEST(ComposerText, TypedOrPastedTokenShapedTextMentionsNobody) {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("deploy log: <users/all> notified by "));
    cursor.insertFragment(attributedComposerText(QStringLiteral("<users/7>"), {member("users/7", "Ada")}, QFont()));

    const QString draft = serializedComposerText(document, false);
    QStringList mentioned;
    for (const MentionTokenMatch &match : mentionTokenMatches(draft))
        mentioned.append(match.userID);
    // Both forms look alike to a reader, but only the inserted chip may be found as a mention in
    // the serialised draft.
    EXPECT_EQ(mentioned, QStringList{"users/7"});
    EXPECT_EQ(serializedComposerText(document, true), QStringLiteral("deploy log: <users/all> notified by @Ada"));

    // Back in an editor the text is still text, the chip still a chip, and the draft unchanged.
    const auto reloaded = documentOf(draft);
    // Reloaded without members, the chip has lost the name Ada and falls back to its bare ID.
    EXPECT_EQ(chipsOf(*reloaded), (QList<ComposerMentionAttachment>{{"users/7", "7"}}));
    EXPECT_EQ(serializedComposerText(*reloaded, false), draft);
}

TEST(ComposerText, ChipsKeepTheirIDAndShowTheFirstMembersNameOrTheBareID) {
    const auto document = documentOf(QStringLiteral("<users/7> <users/42> <users/all> <users/9>"),
                                     {member("users/7", "A"), member("users/7", "B"), member("users/9", "")});
    // A known member with an empty name keeps that empty label; the bare ID is only for IDs
    // without a member.
    EXPECT_EQ(chipsOf(*document), (QList<ComposerMentionAttachment>{
                                      {"users/7", "A"}, {"users/42", "42"}, {"users/all", "all"}, {"users/9", ""}}));
    EXPECT_EQ(serializedComposerText(*document, true), QStringLiteral("@A @42 @all @"));
}

TEST(ComposerText, RelabellingChangesOnlyChipsWithANewNameAndKeepsTheSelection) {
    const auto document = documentOf(QStringLiteral("Hi <users/42> and <users/all> <users/5>"));
    QTextCursor selection(document.get());
    selection.setPosition(1);
    // The selection runs from 1 to 4 and so includes the chip at position 3, the one relabelled
    // below.
    selection.setPosition(4, QTextCursor::KeepAnchor);
    // A document reports changes once it is laid out, as the editor's is.
    document->documentLayout();
    QSignalSpy changes(document.get(), &QTextDocument::contentsChange);

    relabelMentionChips(*document, {});
    // "5" is already the label shown, and the chip for everyone keeps "all" even when a member has
    // its ID, so neither is a change.
    relabelMentionChips(*document, {member("users/5", "5"), member("users/all", "Everybody")});
    EXPECT_EQ(changes.count(), 0);

    relabelMentionChips(*document, {member("users/42", "Ada")});
    ASSERT_EQ(changes.count(), 1);
    const QList<QVariant> change = changes.first();
    // The signal carries the position, the characters removed and the characters added. Equal
    // counts mean the text kept its length, so positions after the chip still hold.
    EXPECT_EQ(change.at(1).toInt(), change.at(2).toInt()) << "characters were replaced";
    EXPECT_EQ(selection.anchor(), 1);
    EXPECT_EQ(selection.position(), 4);
    EXPECT_EQ(serializedComposerText(*document, false), QStringLiteral("Hi <users/42> and <users/all> <users/5>"));
    EXPECT_EQ(serializedComposerText(*document, true), QStringLiteral("Hi @Ada and @all @5"));
}

TEST(ComposerText, OtherObjectsStayObjectReplacementCharactersAndPartsSerialiseAlone) {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a"));
    // An image is the same replacement character in the raw text as a chip, but has no mention to
    // serialise.
    cursor.insertImage(QTextImageFormat());
    cursor.insertFragment(attributedComposerText(QStringLiteral(" <users/7> b\nc <users/all>d"), {}, QFont()));

    EXPECT_EQ(serializedComposerText(document, false), "a" + kChip + " <users/7> b\nc <users/all>d");
    EXPECT_EQ(serializedComposerText(document, true), "a" + kChip + " @7 b\nc @alld");
    // From the chip of users/7 to just before the one of everyone: across the paragraph break.
    EXPECT_EQ(serializedComposerText(document, 3, 9, true), QStringLiteral("@7 b\nc "));
    EXPECT_EQ(serializedComposerText(document, 3, 4, false), QStringLiteral("<users/7>"));
    // An equal start and end give an empty string, here right at the paragraph break.
    EXPECT_EQ(serializedComposerText(document, 6, 6, false), QString());
}

} // namespace
