/*
 * Converts between the draft string and the editor's document, and keeps chip labels up to date.
 * Going in, insertComposerText() cuts the string at its mention tokens and inserts each token as
 * one object replacement character whose character format holds the user ID and label. Going out,
 * serializedComposerText() walks blocks and fragments and feeds a ComposerTokenWriter. A chip's
 * data lives in that format alone, so replacing the format of its character loses the mention.
 */
#include "App/Composer/ComposerText.h"

#include "App/AppModel/Composer/ComposerTokenWriter.h"
#include "App/AppModel/Composer/MentionToken.h"
#include "App/Composer/ComposerMentionAttachment.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace orvane {

namespace {

const QString kChipCharacter = QString(QChar::ObjectReplacementCharacter);

} // namespace

void insertComposerText(QTextCursor &cursor, const QString &text, const QList<ChatMember> &members,
                        const QFont &font) {
    QTextCharFormat plain;
    plain.setFont(font);
    const QList<MentionTokenMatch> matches = mentionTokenMatches(text);
    const MentionNames names = matches.isEmpty() ? MentionNames() : mentionNames(members);
    // One edit block makes the removal and the insertions a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    qsizetype done = 0;
    for (const MentionTokenMatch &match : matches) {
        // `done` is the end of the last token handled. In a text of 10 characters with a token at
        // 3 of length 5, characters 0 to 2 go in as text, then the chip, `done` becomes 8, and the
        // last two follow after the loop. This needs the matches in ascending order without
        // overlap.
        if (match.start > done)
            cursor.insertText(text.mid(done, match.start - done), plain);
        const ComposerMentionAttachment chip{match.userID, mentionLabel(match.userID, names)};
        cursor.insertText(kChipCharacter, chip.format(font));
        done = match.start + match.length;
    }
    if (done < text.size())
        cursor.insertText(text.mid(done), plain);
    cursor.endEditBlock();
}

QTextDocumentFragment attributedComposerText(const QString &text, const QList<ChatMember> &members,
                                             const QFont &font) {
    QTextDocument document;
    QTextCursor cursor(&document);
    insertComposerText(cursor, text, members, font);
    return QTextDocumentFragment(&document);
}

QString serializedComposerText(const QTextDocument &document, bool readable) {
    // characterCount() includes the final paragraph separator, so an empty document counts 1 and
    // gives the range 0 to 0.
    return serializedComposerText(document, 0, document.characterCount() - 1, readable);
}

QString serializedComposerText(const QTextDocument &document, int from, int to, bool readable) {
    ComposerTokenWriter writer(readable);
    // A block starting at `to` still counts: the line break before it lies in the range.
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // With "ab" at position 0 and "cd" at 3, the range 1 to 3 gives "b\n", 1 to 2 gives "b",
        // and 3 to 5 gives "cd" without a leading break.
        if (block.position() > from)
            writer.appendText(u"\n");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (start >= end)
                continue;
            const QString text = fragment.text().mid(start - fragment.position(), end - start);
            const std::optional<ComposerMentionAttachment> chip = ComposerMentionAttachment::from(fragment.charFormat());
            if (!chip) {
                writer.appendText(text);
                continue;
            }
            // Neighbouring chips with equal formats share one fragment, so each replacement
            // character is a mention of its own. Any other character carrying the chip's format is
            // written as ordinary text.
            for (QChar character : text) {
                if (character == QChar::ObjectReplacementCharacter)
                    writer.appendMention(chip->userID, chip->label);
                else
                    writer.appendText(QStringView(&character, 1));
            }
        }
    }
    return writer.finish();
}

QList<ChatMember> mentionChipMembers(const QTextDocument &document, int from, int to) {
    QList<ChatMember> members;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The range excludes its end: a chip at position 4 belongs to 4 to 5, but not to 5 to
            // 9 or 0 to 4.
            if (fragment.position() + fragment.length() <= from || fragment.position() >= to)
                continue;
            if (const std::optional<ComposerMentionAttachment> chip = ComposerMentionAttachment::from(fragment.charFormat())) {
                ChatMember member;
                member.id = chip->userID;
                member.name = chip->label;
                members.append(member);
            }
        }
    }
    return members;
}

void relabelMentionChips(QTextDocument &document, const QList<ChatMember> &members) {
    const MentionNames names = mentionNames(members);
    if (names.isEmpty())
        return;
    struct Relabel {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first and applied afterwards, because changing formats can regroup the fragments
    // being iterated. The stored positions stay right, since no character is added or removed.
    QList<Relabel> relabels;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const std::optional<ComposerMentionAttachment> chip = ComposerMentionAttachment::from(fragment.charFormat());
            if (!chip || chip->userID == kEveryoneMentionID)
                continue;
            const auto name = names.constFind(chip->userID);
            if (name == names.constEnd() || *name == chip->label)
                continue;
            relabels.append({fragment.position(), fragment.length(),
                             ComposerMentionAttachment::relabelled(fragment.charFormat(), *name)});
        }
    }
    if (relabels.isEmpty())
        return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const Relabel &relabel : relabels) {
        cursor.setPosition(relabel.position);
        cursor.setPosition(relabel.position + relabel.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(relabel.format);
    }
    cursor.endEditBlock();
}

} // namespace orvane
