#pragma once

#include "App/AppModel/Timeline/TimelineSnapshot.h"
#include "Chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// The timelines of the conversations left last, each beside the message list it shows. The cache
// hands back the very list it decoded before when a conversation is selected again; its timeline
// is then taken as it was, rather than built again from tens of thousands of messages.
class RecentTimelines final {
public:
    static constexpr qsizetype kCapacity = 2;

    // Keeps `timeline`, built from `messages` under `renderIDs`; beyond the capacity the one kept
    // longest goes. An empty list is not worth keeping.
    void keep(const QList<ChatMessage> &messages, const QHash<QString, QString> &renderIDs,
              const TimelineSnapshot &timeline);
    // The timeline kept for this very list (the same storage, so the same messages in the same
    // order) under equal render ids, under a new revision; it is no longer kept.
    [[nodiscard]] std::optional<TimelineSnapshot> take(const QList<ChatMessage> &messages,
                                                       const QHash<QString, QString> &renderIDs);
    void clear();

private:
    struct Kept {
        // Held, so that its storage cannot be freed and reused by another list while kept.
        QList<ChatMessage> messages;
        QHash<QString, QString> renderIDs;
        TimelineSnapshot timeline;
    };

    // Oldest first.
    QList<Kept> m_kept;
};

} // namespace orvane
