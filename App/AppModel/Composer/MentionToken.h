#pragma once

#include "Chat/ChatMember.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace orvane {

// A person mentioned in a draft or a message text is written "<users/ID>"; "users/all" mentions
// everyone. Anything else, such as "<users/>" or "<Users/x>", is ordinary text.
inline constexpr QStringView kEveryoneMentionID = u"users/all";

// "<users/[^<>\s]+>" with Unicode white space; compiled once for the life of the process.
[[nodiscard]] const QRegularExpression &mentionTokenRegex();

struct MentionTokenMatch {
    // UTF-16 offsets of the whole token, brackets included.
    qsizetype start = 0;
    qsizetype length = 0;
    QString userID;

    friend bool operator==(const MentionTokenMatch &, const MentionTokenMatch &) = default;
};

// Every token of the text, left to right, without overlaps.
[[nodiscard]] QList<MentionTokenMatch> mentionTokenMatches(const QString &text);
[[nodiscard]] QString mentionToken(const QString &userID);

// Member names by id; of members sharing an id the first one counts.
using MentionNames = QHash<QString, QString>;
[[nodiscard]] MentionNames mentionNames(const QList<ChatMember> &members);
// What a chip shows after its "@": "all" for everyone, the member's name (as it stands, even
// empty), else the bare ID.
[[nodiscard]] QString mentionLabel(const QString &userID, const MentionNames &names);

// The text with every token replaced by "@" and its label, for showing a draft or a sent text
// outside the editor.
[[nodiscard]] QString readableMentionText(const QString &text, const QList<ChatMember> &members);

} // namespace orvane
