#pragma once

#include "App/AppModel/Timeline/ListHeadroom.h"
#include "Chat/ChatMessage.h"

#include <QHash>
#include <QList>

namespace orvane {

// Both lists' messages, one per id, where the second list's copy replaces the first's; in the
// order each id first appears, for the caller to sort.
[[nodiscard]] inline QList<ChatMessage> unionByID(const QList<ChatMessage> &first, const QList<ChatMessage> &second) {
    QList<ChatMessage> merged;
    merged.reserve(capacityWithHeadroom(first.size() + second.size()));
    QHash<QString, qsizetype> positions;
    positions.reserve(first.size() + second.size());
    for (const QList<ChatMessage> *list : {&first, &second}) {
        for (const ChatMessage &message : *list) {
            const auto known = positions.constFind(message.id);
            if (known != positions.constEnd()) {
                merged[known.value()] = message;
            } else {
                positions.insert(message.id, merged.size());
                merged.append(message);
            }
        }
    }
    return merged;
}

} // namespace orvane
