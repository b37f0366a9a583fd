#include "App/AppModel/Conversations/ConversationListLoans.h"

#include <utility>

namespace orvane {

void ConversationListLoans::add(const QObject *owner, Reference reference, EditedInPlace editedInPlace) {
    m_holders.push_back({owner, std::move(reference), std::move(editedInPlace)});
}

void ConversationListLoans::edit(QList<Conversation> &list, qsizetype position,
                                 const std::function<void(Conversation &)> &edit) {
    std::erase_if(m_holders, [](const Holder &holder) { return !holder.owner; });
    // The holders' references are let go; the list is theirs again right after, edited or not.
    std::vector<Holder> lent;
    for (const Holder &holder : m_holders) {
        QList<Conversation> *held = holder.reference();
        // Two empty lists count as shared without sharing anything.
        if (held && !held->isEmpty() && held->isSharedWith(list)) {
            *held = QList<Conversation>();
            lent.push_back(holder);
        }
    }
    const bool inPlace = !lent.empty() && list.isDetached();
    const auto giveBack = [&] {
        for (const Holder &holder : lent) {
            if (QList<Conversation> *held = holder.reference())
                *held = list;
        }
    };
    if (!inPlace) {
        // Someone else shares it: the holders keep the list as it was, and the edit copies it.
        giveBack();
        edit(list[position]);
        return;
    }
    const Conversation before = list.at(position);
    edit(list[position]);
    giveBack();
    for (const Holder &holder : lent)
        holder.editedInPlace(position, before);
}

} // namespace orvane
