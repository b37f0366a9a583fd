// Marking the selected conversation read while its newest messages are in view.
//
// Least form until read marking is built in full: it moves the local read time to the newest
// confirmed row and hands the conversation to its read-state sync; it neither checks covering
// sheets nor clears the unread flag.

#include "App/AppModel/AppModel.h"

namespace orvane {

void AppModel::rebuildTimeline() {
    if (!m_isViewingLatestMessages || !m_selectedID || !isApplicationActive())
        return;
    std::optional<Timestamp> newest;
    for (const TimelineSnapshot::Row &row : m_timeline.rows()) {
        if (row.message.delivery == ChatMessage::Delivery::confirmed)
            newest = newest ? std::max(*newest, row.message.createdAt) : row.message.createdAt;
    }
    if (!newest)
        return;
    const QString conversationID = *m_selectedID;
    if (locallyReadThrough.value(conversationID, Timestamp::distantPast()) < *newest)
        locallyReadThrough.insert(conversationID, *newest);
    markRead(conversationID);
}

} // namespace orvane
