#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// Whether `name` is exactly a resource of the given collections, each followed by one id:
// {"spaces", "messages"} accepts "spaces/AAA/messages/BBB.CCC" and nothing longer or shorter.
// Ids hold only ASCII letters, digits, "_", "-" and "." and are never dots alone, so a name of
// this shape can neither widen a filter nor, once a server resolves its path, name its parent.
[[nodiscard]] bool hasGoogleResourceShape(const QString &name, const QStringList &collections);

// The conversation of a message or reaction name: the part before its first "/messages/" (the
// whole name when it holds none). Writes are paced per conversation.
[[nodiscard]] QString googleConversationOf(const QString &name);

} // namespace orvane
