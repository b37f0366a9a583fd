/*
 * Turns the flat list of conversations into the rows of the sidebar: titled sections, their
 * conversations and a toggle for spaces held back by a limit. The constructor and
 * conversationIDs() both start from sections(), so the rows and the plain list of ids agree in
 * content and order. sections() sorts pointers to the conversations by activity and gives each
 * conversation at most one section, leaving the choice of spaces to visibleSpaces(). Those
 * pointers refer to the caller's list, which must stay unchanged until the rows or ids have been
 * copied out.
 */
#include "App/AppModel/SidebarEntries.h"

#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

// The prefixes keep the kinds of row apart: a conversation whose id equals a section title still
// gets a different entry id. A header is identified by its title alone, so section titles must
// stay distinct.
struct EntryID {
    QString operator()(const SidebarEntries::Header &header) const { return QStringLiteral("header:") + header.title; }
    QString operator()(const Conversation &conversation) const {
        return QStringLiteral("conversation:") + conversation.id;
    }
    QString operator()(const SidebarEntries::SpacesToggle &) const { return QStringLiteral("spaces-toggle"); }
};

} // namespace

QString SidebarEntries::Entry::id() const {
    return std::visit(EntryID{}, value);
}

SidebarEntries::SidebarEntries(const QList<Conversation> &conversations, const std::optional<QString> &selectedID,
                               qint64 visibleSpaceLimit, bool spacesExpanded,
                               const std::optional<QString> &heldUnreadID) {
    const Sections built = sections(conversations, selectedID, visibleSpaceLimit, spacesExpanded, heldUnreadID);
    // Six is the most that can be added to the conversations: five section headers and one spaces
    // toggle.
    m_entries.reserve(qsizetype(conversations.size()) + 6);
    appendSection(QStringLiteral("Favorites"), built.favorites);
    appendSection(QStringLiteral("Unread"), built.unread);
    appendSection(QStringLiteral("Spaces"), built.spaces.shown);
    // The toggle follows the spaces directly, and is offered while expanded too, since overflows
    // describes the collapsed list.
    if (!built.spaces.shown.empty() && built.spaces.overflows)
        m_entries.append(Entry{SpacesToggle{built.spaces.hiddenCount, spacesExpanded}});
    appendSection(QStringLiteral("Direct messages"), built.directMessages);
    appendSection(QStringLiteral("Group conversations"), built.groups);
}

QStringList SidebarEntries::conversationIDs(const QList<Conversation> &conversations,
                                            const std::optional<QString> &selectedID, qint64 visibleSpaceLimit,
                                            bool spacesExpanded, const std::optional<QString> &heldUnreadID) {
    const Sections built = sections(conversations, selectedID, visibleSpaceLimit, spacesExpanded, heldUnreadID);
    QStringList ids;
    ids.reserve(conversations.size());
    for (const Rows *rows :
         {&built.favorites, &built.unread, &built.spaces.shown, &built.directMessages, &built.groups}) {
        for (const Conversation *conversation : *rows)
            ids.append(conversation->id);
    }
    return ids;
}

SidebarEntries::Sections SidebarEntries::sections(const QList<Conversation> &conversations,
                                                  const std::optional<QString> &selectedID, qint64 visibleSpaceLimit,
                                                  bool spacesExpanded, const std::optional<QString> &heldUnreadID) {
    Rows byActivity;
    byActivity.reserve(conversations.size());
    for (const Conversation &conversation : conversations)
        byActivity.push_back(&conversation);
    // Newest activity first; the stable sort leaves conversations with equal times in the order
    // they were given.
    std::stable_sort(byActivity.begin(), byActivity.end(),
                     [](const Conversation *a, const Conversation *b) { return a->lastActivity > b->lastActivity; });
    const auto isHeld = [&heldUnreadID](const Conversation *conversation) {
        return heldUnreadID && conversation->id == *heldUnreadID;
    };

    Sections built;
    Rows settled;
    // Favorites are taken from the incoming list rather than the sorted one, so new activity does
    // not move them.
    for (const Conversation &conversation : conversations) {
        if (conversation.favorite)
            built.favorites.push_back(&conversation);
    }
    for (const Conversation *conversation : byActivity) {
        // The held conversation stays under Unread even after it has been read, so its row does
        // not jump to another section.
        const bool inUnread = conversation->unread || isHeld(conversation);
        // This comes before the favorite check, so settled can hold favorites and every kind of
        // conversation; visibleSpaces() filters both out. Unread spaces are missing from it and
        // therefore use up none of the limit.
        if (!inUnread)
            settled.push_back(conversation);
        if (conversation->favorite)
            continue;
        if (inUnread)
            built.unread.push_back(conversation);
        else if (conversation->kind == Conversation::Kind::direct)
            built.directMessages.push_back(conversation);
        else if (conversation->kind == Conversation::Kind::group)
            built.groups.push_back(conversation);
    }
    built.spaces = visibleSpaces(settled, selectedID, visibleSpaceLimit, spacesExpanded);
    return built;
}

SidebarEntries::VisibleSpaces SidebarEntries::visibleSpaces(const Rows &candidates,
                                                            const std::optional<QString> &selectedID, qint64 limit,
                                                            bool expanded) {
    Rows spaces;
    for (const Conversation *conversation : candidates) {
        if (conversation->kind == Conversation::Kind::space && !conversation->favorite)
            spaces.push_back(conversation);
    }
    const qint64 total = qint64(spaces.size());
    // Zero means no limit, and a negative limit counts as one. With 3 spaces, a limit of 0 or 5
    // gives 3, and a limit of -2 gives 1.
    const qint64 shownByLimit = limit == 0 ? total : std::min(total, std::max<qint64>(limit, 1));
    QSet<QString> visibleIDs;
    visibleIDs.reserve(shownByLimit);
    for (qint64 i = 0; i < shownByLimit; ++i)
        visibleIDs.insert(spaces[std::size_t(i)]->id);
    // The selected space is kept even beyond the limit, at its own place by activity. With 10
    // spaces, a limit of 3 and the seventh selected, 4 are shown and 6 hidden.
    Rows collapsed;
    for (const Conversation *space : spaces) {
        if (visibleIDs.contains(space->id) || (selectedID && space->id == *selectedID))
            collapsed.push_back(space);
    }
    VisibleSpaces result;
    // Compared before either list is moved from. If the selected space is the only one past the
    // limit, nothing is hidden and overflows is false; expanding makes hiddenCount 0 but leaves
    // overflows as it is.
    result.overflows = collapsed.size() < spaces.size();
    result.shown = expanded ? std::move(spaces) : std::move(collapsed);
    result.hiddenCount = total - qint64(result.shown.size());
    return result;
}

void SidebarEntries::appendSection(const QString &title, const Rows &conversations) {
    if (conversations.empty())
        return;
    // The flag is false only for the first section that has rows, whichever that is, because empty
    // sections return before adding a header.
    m_entries.append(Entry{Header{title, !m_entries.isEmpty()}});
    for (const Conversation *conversation : conversations)
        m_entries.append(Entry{*conversation});
}

} // namespace orvane
