#include "App/AppModel/Conversations/SidebarEntries.h"

#include "Platform/CodeUnits.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

struct EntryID {
    QString operator()(const SidebarEntries::Header &header) const { return QStringLiteral("header:") + header.title; }
    QString operator()(const Conversation &conversation) const {
        return QStringLiteral("conversation:") + conversation.id;
    }
    QString operator()(const SidebarEntries::SpacesToggle &) const { return QStringLiteral("spaces-toggle"); }
};

template<class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

} // namespace

QString SidebarEntries::Entry::id() const {
    return std::visit(EntryID{}, value);
}

SidebarEntries::SidebarEntries(QList<Conversation> conversations, const std::optional<QString> &selectedID,
                               qint64 visibleSpaceLimit, bool spacesExpanded,
                               const std::optional<QString> &heldUnreadID)
    : m_conversations(std::move(conversations)), m_visibleSpaceLimit(visibleSpaceLimit),
      m_spacesExpanded(spacesExpanded), m_heldUnreadID(heldUnreadID) {
    const Sections built = sections(m_conversations, selectedID, visibleSpaceLimit, spacesExpanded, heldUnreadID);
    m_spacesFolded = built.spaces.folded;
    if (m_spacesFolded) {
        const Conversation *first = m_conversations.constData();
        for (qsizetype i = 0; i < built.spaces.withinLimit; ++i)
            m_spacesWithinLimit.push_back(built.spaces.shown[std::size_t(i)] - first);
    }
    m_slots.reserve(std::size_t(m_conversations.size()) + 6);
    m_rowOfPosition.assign(std::size_t(m_conversations.size()), -1);
    appendSection(QStringLiteral("Favorites"), built.favorites);
    appendSection(QStringLiteral("Unread"), built.unread);
    appendSection(QStringLiteral("Spaces"), built.spaces.shown);
    if (!built.spaces.shown.empty() && built.spaces.overflows) {
        m_toggle = SpacesToggle{built.spaces.hiddenCount, spacesExpanded};
        m_slots.push_back({Slot::Kind::toggle, 0});
    }
    appendSection(QStringLiteral("Direct messages"), built.directMessages);
    appendSection(QStringLiteral("Group conversations"), built.groups);
}

QList<SidebarEntries::Entry> SidebarEntries::entries() const {
    QList<Entry> rows;
    rows.reserve(count());
    for (qsizetype row = 0; row < count(); ++row)
        rows.append(entry(row));
    return rows;
}

SidebarEntries::Entry SidebarEntries::entry(qsizetype row) const {
    const Slot &slot = m_slots.at(std::size_t(row));
    switch (slot.kind) {
    case Slot::Kind::header:
        return Entry{m_headers.at(slot.index)};
    case Slot::Kind::conversation:
        return Entry{m_conversations.at(slot.index)};
    case Slot::Kind::toggle:
        break;
    }
    return Entry{m_toggle};
}

const Conversation *SidebarEntries::conversation(qsizetype row) const {
    const Slot &slot = m_slots.at(std::size_t(row));
    return slot.kind == Slot::Kind::conversation ? &m_conversations.at(slot.index) : nullptr;
}

const SidebarEntries::Header *SidebarEntries::header(qsizetype row) const {
    const Slot &slot = m_slots.at(std::size_t(row));
    return slot.kind == Slot::Kind::header ? &m_headers.at(slot.index) : nullptr;
}

template<class Same>
bool SidebarEntries::compareRows(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b, qsizetype rowB,
                                 Same same) {
    const Slot &slotA = a.m_slots.at(std::size_t(rowA));
    const Slot &slotB = b.m_slots.at(std::size_t(rowB));
    if (slotA.kind != slotB.kind)
        return false;
    switch (slotA.kind) {
    case Slot::Kind::header:
        return same(a.m_headers.at(slotA.index), b.m_headers.at(slotB.index));
    case Slot::Kind::conversation: {
        const Conversation &conversationA = a.m_conversations.at(slotA.index);
        const Conversation &conversationB = b.m_conversations.at(slotB.index);
        // Entries built from the same list share their records.
        return &conversationA == &conversationB || same(conversationA, conversationB);
    }
    case Slot::Kind::toggle:
        break;
    }
    return same(a.m_toggle, b.m_toggle);
}

bool SidebarEntries::sameID(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b, qsizetype rowB) {
    return compareRows(a, rowA, b, rowB,
                       Overloaded{[](const Header &x, const Header &y) { return x.title == y.title; },
                                  [](const Conversation &x, const Conversation &y) { return text::sameCodeUnits(x.id, y.id); },
                                  [](const SpacesToggle &, const SpacesToggle &) { return true; }});
}

bool SidebarEntries::builtFrom(const QList<Conversation> &conversations, qint64 visibleSpaceLimit,
                               bool spacesExpanded, const std::optional<QString> &heldUnreadID) const {
    return conversations.isSharedWith(m_conversations) && visibleSpaceLimit == m_visibleSpaceLimit
           && spacesExpanded == m_spacesExpanded
           && (heldUnreadID == m_heldUnreadID
               || (holdingMovesNothing(heldUnreadID) && holdingMovesNothing(m_heldUnreadID)));
}

// Unread conversations and favourites are placed where they are whether held or not: selecting an
// unread conversation holds it without rebuilding every row of a long list.
bool SidebarEntries::holdingMovesNothing(const std::optional<QString> &heldUnreadID) const {
    return !heldUnreadID || std::all_of(m_conversations.cbegin(), m_conversations.cend(), [&](const Conversation &c) {
        return sectionOf(c, heldUnreadID) == sectionOf(c, std::nullopt);
    });
}

bool SidebarEntries::selectionMovesRows(qsizetype position) const {
    if (!m_spacesFolded)
        return false;
    const Conversation &conversation = m_conversations.at(position);
    const bool held = m_heldUnreadID && conversation.id == *m_heldUnreadID;
    if (conversation.kind != Conversation::Kind::space || conversation.favorite || conversation.unread || held)
        return false;
    return std::none_of(m_spacesWithinLimit.cbegin(), m_spacesWithinLimit.cend(), [&](qsizetype shown) {
        return shown == position || m_conversations.at(shown).id == conversation.id;
    });
}

bool SidebarEntries::sameEntry(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b, qsizetype rowB) {
    return compareRows(a, rowA, b, rowB, [](const auto &x, const auto &y) { return x == y; });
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

SidebarEntries::Section SidebarEntries::sectionOf(const Conversation &conversation,
                                                  const std::optional<QString> &heldUnreadID) {
    if (conversation.favorite)
        return Section::favorites;
    if (conversation.unread || (heldUnreadID && sameConversationID(conversation.id, *heldUnreadID)))
        return Section::unread;
    if (conversation.kind == Conversation::Kind::direct)
        return Section::directMessages;
    if (conversation.kind == Conversation::Kind::group)
        return Section::groups;
    return Section::spaces;
}

std::optional<QString> SidebarEntries::firstConversationID(const QList<Conversation> &conversations,
                                                          const std::optional<QString> &heldUnreadID) {
    // In each section the newest activity wins and a tie goes to the earlier in the list, as the
    // sections' stable order has it. Favourites keep the list's order, so the first one found is theirs.
    std::array<const Conversation *, std::size_t(Section::count)> newest{};
    for (const Conversation &conversation : conversations) {
        const Section section = sectionOf(conversation, heldUnreadID);
        if (section == Section::favorites)
            return conversation.id;
        const Conversation *&held = newest[std::size_t(section)];
        if (!held || conversation.lastActivity > held->lastActivity)
            held = &conversation;
    }
    for (const Conversation *first : newest) {
        if (first)
            return first->id;
    }
    return std::nullopt;
}

SidebarEntries::Sections SidebarEntries::sections(const QList<Conversation> &conversations,
                                                  const std::optional<QString> &selectedID, qint64 visibleSpaceLimit,
                                                  bool spacesExpanded, const std::optional<QString> &heldUnreadID) {
    const std::size_t count = std::size_t(conversations.size());
    Sections built;
    // Room for every conversation in each section: pages never used are never touched, and no
    // section is copied while it grows.
    for (Rows *rows : {&built.favorites, &built.unread, &built.directMessages, &built.groups})
        rows->reserve(count);
    Rows spaces;
    spaces.reserve(count);
    for (const Conversation &conversation : conversations) {
        if (conversation.favorite)
            built.favorites.push_back(&conversation);
    }
    const auto place = [&](const Conversation *conversation) {
        switch (sectionOf(*conversation, heldUnreadID)) {
        case Section::unread:
            built.unread.push_back(conversation);
            break;
        case Section::directMessages:
            built.directMessages.push_back(conversation);
            break;
        case Section::groups:
            built.groups.push_back(conversation);
            break;
        case Section::spaces:
            spaces.push_back(conversation);
            break;
        case Section::favorites:
        case Section::count:
            break;
        }
    };
    // Newest activity first, ties in list order. Lists usually come in that order already, and
    // are then walked as they are.
    const auto newerFirst = [](const Conversation &a, const Conversation &b) { return a.lastActivity > b.lastActivity; };
    if (std::is_sorted(conversations.cbegin(), conversations.cend(), newerFirst)) {
        for (const Conversation &conversation : conversations)
            place(&conversation);
    } else {
        Rows byActivity;
        byActivity.reserve(count);
        for (const Conversation &conversation : conversations)
            byActivity.push_back(&conversation);
        std::stable_sort(byActivity.begin(), byActivity.end(),
                         [&](const Conversation *a, const Conversation *b) { return newerFirst(*a, *b); });
        for (const Conversation *conversation : byActivity)
            place(conversation);
    }
    built.spaces = visibleSpaces(std::move(spaces), selectedID, visibleSpaceLimit, spacesExpanded);
    return built;
}

SidebarEntries::VisibleSpaces SidebarEntries::visibleSpaces(Rows spaces, const std::optional<QString> &selectedID,
                                                            qint64 limit, bool expanded) {
    const qint64 total = qint64(spaces.size());
    const qint64 shownByLimit = limit == 0 ? total : std::min(total, std::max<qint64>(limit, 1));
    Rows collapsed;
    if (shownByLimit == total) {
        collapsed = spaces;
    } else {
        QSet<QString> visibleIDs;
        visibleIDs.reserve(shownByLimit);
        for (qint64 i = 0; i < shownByLimit; ++i)
            visibleIDs.insert(spaces[std::size_t(i)]->id);
        collapsed.assign(spaces.begin(), spaces.begin() + shownByLimit);
        // Past the limit: the selected space, and any listed again under an id shown above.
        for (auto space = spaces.begin() + shownByLimit; space != spaces.end(); ++space) {
            if ((selectedID && sameConversationID((*space)->id, *selectedID)) || visibleIDs.contains((*space)->id))
                collapsed.push_back(*space);
        }
    }
    VisibleSpaces result;
    result.overflows = collapsed.size() < spaces.size();
    result.folded = !expanded && shownByLimit < total;
    result.withinLimit = qsizetype(shownByLimit);
    result.shown = expanded ? std::move(spaces) : std::move(collapsed);
    result.hiddenCount = total - qint64(result.shown.size());
    return result;
}

void SidebarEntries::appendSection(const QString &title, const Rows &conversations) {
    if (conversations.empty())
        return;
    m_slots.push_back({Slot::Kind::header, m_headers.size()});
    m_headers.append(Header{title, m_slots.size() > 1});
    const Conversation *first = m_conversations.constData();
    for (const Conversation *conversation : conversations) {
        m_rowOfPosition[std::size_t(conversation - first)] = qint32(m_slots.size());
        m_slots.push_back({Slot::Kind::conversation, conversation - first});
    }
}

} // namespace orvane
