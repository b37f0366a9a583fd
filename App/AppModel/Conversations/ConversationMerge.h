#pragma once

#include "Chat/Conversation.h"
#include "Platform/Timestamp.h"

#include <QHash>
#include <QList>
#include <QString>

namespace orvane {

// Everything of the model that merging a fetched list reads, held by value: implicitly shared,
// so taking it costs nothing and a merge can run on another thread while the model moves on.
struct ConversationMergeInputs {
    QList<Conversation> held;
    QList<Conversation> additional;
    // Google's list lacks unread state, newest roots and resolved names: the held entry fills them.
    bool fromGoogle = false;
    // The "|"-joined favourite ids.
    QString favorites;
    QHash<QString, Timestamp> readMarks;

    // Whether both hold the very same lists and marks (any change in between, even one back to an
    // equal value, detaches a shared container, so changed inputs never pass) and equal favourites.
    [[nodiscard]] bool isSharedWith(const ConversationMergeInputs &other) const;
};

// A merged list and the inputs it was merged from.
struct MergedConversations {
    QList<Conversation> list;
    ConversationMergeInputs inputs;
};

// The local read rule against the given read marks.
[[nodiscard]] bool effectiveUnread(const Conversation &conversation, const QHash<QString, Timestamp> &readMarks);

// One incoming conversation merged with the held one of its id, if any.
[[nodiscard]] Conversation mergedConversation(Conversation incoming, const Conversation *held,
                                              const ConversationMergeInputs &inputs);

// Lists at least twice this long are merged on several threads.
inline constexpr qsizetype kMergeChunk = 16'384;

// The incoming conversations in their order, each merged with the entry of its id among the held
// conversations, else among the additional ones; the last entry of a repeated id wins.
[[nodiscard]] QList<Conversation> mergedConversations(QList<Conversation> incoming,
                                                      const ConversationMergeInputs &inputs);
// The same, written over `merged` (an earlier merge of the same conversations): merging again
// after the inputs changed takes no second list as long as the first.
void mergeConversationsOver(QList<Conversation> &merged, const QList<Conversation> &incoming,
                            const ConversationMergeInputs &inputs);

} // namespace orvane
