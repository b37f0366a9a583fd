#pragma once

#include "Chat/Conversation.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace orvane {

// Views keep the model's conversation list to draw from (the sidebar's rows, the palette's index
// and results). Editing one conversation of a list they share would copy every conversation, 100,000
// at scale, into memory the system must fault in first: tens of milliseconds. So for an edit in
// place each holder hands its reference over and takes it back right after, nothing being drawn
// in between, and the edit copies only when someone else shares the list as well. Main thread only.
class ConversationListLoans final {
public:
    // Where a holder keeps the list; null while it keeps none.
    using Reference = std::function<QList<Conversation> *()>;
    // Told after the conversation at `position` was edited in the very list the holder keeps;
    // `before` is what it held until then.
    using EditedInPlace = std::function<void(qsizetype position, const Conversation &before)>;

    // Forgotten once `owner` is destroyed.
    void add(const QObject *owner, Reference reference, EditedInPlace editedInPlace);

    // Runs `edit` on the conversation at `position` of `list`.
    void edit(QList<Conversation> &list, qsizetype position, const std::function<void(Conversation &)> &edit);

private:
    struct Holder {
        QPointer<const QObject> owner;
        Reference reference;
        EditedInPlace editedInPlace;
    };
    std::vector<Holder> m_holders;
};

} // namespace orvane
