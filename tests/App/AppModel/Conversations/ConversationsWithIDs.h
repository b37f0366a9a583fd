#pragma once

#include "Chat/Conversation.h"

#include <QList>
#include <QStringList>

namespace orvane {

// A list of conversations that hold nothing but their ids, in the given order.
inline QList<Conversation> conversationsWithIDs(const QStringList &ids) {
    QList<Conversation> conversations;
    for (const QString &id : ids) {
        Conversation conversation;
        conversation.id = id;
        conversations.append(conversation);
    }
    return conversations;
}

} // namespace orvane
