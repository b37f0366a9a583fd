/*
 * Works out which conversation to select when stepping through the unread ones in sidebar order,
 * and which one to select on restore. A step gathers the unread ids from the model's list and
 * walks the sidebar's order cyclically from the selection. Offsets of one try a short walk first;
 * other offsets, and walks that meet a repeated selected id, count through the full candidate
 * list. The resulting selection runs as a coroutine that the step does not await.
 */
#include "App/AppModel/AppModel.h"

#include "App/AppModel/Conversations/SidebarEntries.h"
#include "Platform/UserDefaults.h"

#include <algorithm>

namespace orvane {

namespace {

// Both parameters are taken by value so that they live in the coroutine's frame: the caller drops
// the task, and its own id is gone before a suspended selection resumes.
QCoro::Task<void> selectIn(QPointer<AppModel> model, QString conversationID) {
    if (model)
        co_await model->selectConversation(std::move(conversationID));
}

// One step to the neighbouring unread conversation, walking out from the selection so that only
// the ids between the two are looked up. Nothing when the walk meets another copy of the selected
// id: where that stands in the cycle only the whole count settles.
std::optional<std::optional<QString>> singleStep(const QStringList &order, const QSet<QString> &unreadIDs,
                                                 const std::optional<QString> &selectedID, int direction) {
    const qsizetype count = order.size();
    const qsizetype selected = selectedID ? order.indexOf(*selectedID) : -1;
    // Without a selection in the order, the walk starts just outside it and its first step lands
    // on an end: backwards through four ids, (4 - 1 + 4) % 4 = 3, the last.
    qsizetype position = selected >= 0 ? selected : (direction > 0 ? -1 : count);
    const qsizetype others = selected >= 0 ? count - 1 : count;
    for (qsizetype walked = 0; walked < others; ++walked) {
        position = (position + direction + count) % count;
        const QString &id = order.at(position);
        if (selectedID && id == *selectedID)
            return std::nullopt;
        if (unreadIDs.contains(id))
            return std::optional<QString>(id);
    }
    // The outer value is set and the inner one empty: no other id is unread, and the caller need
    // not count.
    return std::optional<QString>();
}

} // namespace

QStringList AppModel::sidebarEntries() const {
    return SidebarEntries::conversationIDs(m_conversations, m_selectedID, m_visibleSpaceLimit, true,
                                           m_sidebarHeldUnreadID);
}

std::optional<QString> AppModel::adjacentConversation(const QStringList &order, const QSet<QString> &unreadIDs,
                                                      const std::optional<QString> &selectedID, int offset) {
    if (offset == 1 || offset == -1) {
        if (const std::optional<std::optional<QString>> stepped = singleStep(order, unreadIDs, selectedID, offset))
            return *stepped;
    }
    QStringList candidates;
    for (const QString &id : order) {
        if (unreadIDs.contains(id) || (selectedID && id == *selectedID))
            candidates.append(id);
    }
    if (candidates.isEmpty())
        return std::nullopt;
    if (selectedID && std::all_of(candidates.cbegin(), candidates.cend(),
                                  [&](const QString &id) { return id == *selectedID; }))
        return std::nullopt;
    // Without a selection in the cycle, "next" starts at the first candidate, "previous" at the last.
    qsizetype index = selectedID ? candidates.indexOf(*selectedID) : -1;
    if (index < 0)
        index = offset > 0 ? -1 : 0;
    const qsizetype count = candidates.size();
    // % keeps a negative dividend's sign, hence the second wrap: with three candidates, index 0
    // and offset -2, -2 % 3 is -2, and adding 3 gives position 1.
    const qsizetype step = ((index + offset) % count + count) % count;
    return candidates.at(step);
}

void AppModel::selectAdjacentConversation(int offset) {
    QSet<QString> unread;
    for (const Conversation &conversation : std::as_const(m_conversations)) {
        if (conversation.unread)
            unread.insert(conversation.id);
    }
    if (const std::optional<QString> target = adjacentConversation(sidebarEntries(), unread, m_selectedID, offset))
        selectIn(QPointer(this), *target);
}

std::optional<QString> AppModel::restoreLastSelection() const {
    if (m_account && !m_isDemo) {
        const std::optional<QString> remembered =
            m_environment.defaults->stringValue(QStringLiteral("lastSelectedConversation.") + m_account->id);
        // A remembered id that is no longer in the list falls through to the first conversation.
        if (remembered && conversation(*remembered, m_conversations))
            return remembered;
    }
    return SidebarEntries::firstConversationID(m_conversations, m_sidebarHeldUnreadID);
}

} // namespace orvane
