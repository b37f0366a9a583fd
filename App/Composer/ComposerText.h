#pragma once

#include "Chat/ChatMember.h"

#include <QFont>
#include <QList>
#include <QString>

class QTextCursor;
class QTextDocument;
class QTextDocumentFragment;

// The composer's text in its two shapes: the draft string, in which a mention is its token, and
// the editor's document, in which a mention is a chip. The draft is the truth: a draft put into a
// document and written back in token form comes back exactly, whatever the members.
namespace orvane {

// The draft as document text: every token a chip labelled from the members, in `font`.
[[nodiscard]] QTextDocumentFragment attributedComposerText(const QString &text, const QList<ChatMember> &members,
                                                           const QFont &font);
// The same, typed in at the cursor (replacing its selection).
void insertComposerText(QTextCursor &cursor, const QString &text, const QList<ChatMember> &members, const QFont &font);

// The document as a string: the token form (the draft) or, with `readable`, chips as "@" and
// their label (what is copied). Only chips make tokens; see ComposerTokenWriter. Other inline
// objects stay U+FFFC; paragraphs are separated by "\n".
[[nodiscard]] QString serializedComposerText(const QTextDocument &document, bool readable);
// The part of the document from `from` to `to` (document positions), as above.
[[nodiscard]] QString serializedComposerText(const QTextDocument &document, int from, int to, bool readable);

// The people of the chips from `from` to `to`, each with the label its chip shows: enough to make
// the same chips again from the token form.
[[nodiscard]] QList<ChatMember> mentionChipMembers(const QTextDocument &document, int from, int to);

// Gives every chip whose member now has another name that name, changing formats only: the
// characters, and so the selection, stay. Chips of everyone or of someone not listed keep theirs.
void relabelMentionChips(QTextDocument &document, const QList<ChatMember> &members);

} // namespace orvane
