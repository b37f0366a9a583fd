/*
 * Turns a conversation list into the flat rows of a sidebar: section headings, conversations and
 * at most one row that folds or unfolds the spaces. A full build groups and orders the records
 * through sections() and visibleSpaces(), then lays them out as slots, each an index into the
 * headings or the list, with a reverse map from list position to row. Later changes avoid that
 * build where they can: followEdits() and editedInPlace() keep the rows, while regroupedHolding(),
 * reselected() and refolded() derive new ones and report which rows went, came or changed. These
 * derivations return no value when their shortcut doesn't apply. conversationIDs() and
 * firstConversationID() apply the same placement rules to a list without making rows.
 */
#include "App/AppModel/Conversations/SidebarEntries.h"

#include "App/AppModel/Conversations/GroupedConversationIDs.h"
#include "Platform/CodeUnits.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

// The prefixes keep the three kinds apart: a conversation whose id happened to be "Unread" would
// still differ from the heading of that title. The toggle needs no more than a constant, as a list
// has at most one.
struct EntryID {
    QString operator()(const SidebarEntries::Header &header) const { return QStringLiteral("header:") + header.title; }
    QString operator()(const Conversation &conversation) const {
        return QStringLiteral("conversation:") + conversation.id;
    }
    QString operator()(const SidebarEntries::SpacesToggle &) const { return QStringLiteral("spaces-toggle"); }
};

// Merges several lambdas into one callable that picks the case by argument type. The
// using-declaration puts their call operators into one overload set; without it the call would be
// ambiguous. No deduction guide is written, so `Overloaded{...}` relies on C++20 deduction for
// aggregates.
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
    // Built from the member, not the parameter, which has been moved from. The sections hold
    // pointers into the list's buffer, and the subtractions below turn them into positions, so
    // both must refer to the same buffer.
    const Sections built = sections(m_conversations, selectedID, visibleSpaceLimit, spacesExpanded, heldUnreadID);
    m_spacesFolded = built.spaces.folded;
    m_spacesWithinLimit = built.spaces.withinLimit;
    const Conversation *list = m_conversations.constData();
    // Every space in the sections' order is kept, shown or not, so that refolded() can bring
    // hidden ones back without sorting again.
    m_spaceOrder.reserve(built.spaces.candidates.size());
    for (const Conversation *space : built.spaces.candidates)
        m_spaceOrder.push_back(qint32(space - list));
    // Six more than the conversations: five headings and the toggle, so the slots never reallocate
    // while they are filled.
    m_slots.reserve(std::size_t(m_conversations.size()) + 6);
    // -1 marks a conversation without a row, such as a space folded away. appendSection() fills in
    // the others.
    m_rowOfPosition.assign(std::size_t(m_conversations.size()), -1);
    appendSection(titleOf(Section::favorites), built.favorites);
    appendSection(titleOf(Section::unread), built.unread);
    appendSection(titleOf(Section::spaces), built.spaces.shown);
    // `overflows` is judged on the folded form, so the toggle also stays when the spaces are
    // expanded, then with a hidden count of 0, and the section can be folded again.
    if (!built.spaces.shown.empty() && built.spaces.overflows) {
        m_toggle = SpacesToggle{built.spaces.hiddenCount, spacesExpanded};
        m_slots.push_back({Slot::Kind::toggle, 0});
    }
    appendSection(titleOf(Section::directMessages), built.directMessages);
    appendSection(titleOf(Section::groups), built.groups);
}

QList<SidebarEntries::Entry> SidebarEntries::entries() const {
    QList<Entry> rows;
    rows.reserve(count());
    for (qsizetype row = 0; row < count(); ++row)
        rows.append(entry(row));
    return rows;
}

// The entry owns a copy of its value. A row out of range throws std::out_of_range, a negative one
// too, since it converts to a huge index.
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

// Gives null for a heading or the toggle. The pointer leads into this object's list, so it must
// not be kept across followEdits(), which replaces that list.
const Conversation *SidebarEntries::conversation(qsizetype row) const {
    const Slot &slot = m_slots.at(std::size_t(row));
    return slot.kind == Slot::Kind::conversation ? &m_conversations.at(slot.index) : nullptr;
}

const SidebarEntries::Header *SidebarEntries::header(qsizetype row) const {
    const Slot &slot = m_slots.at(std::size_t(row));
    return slot.kind == Slot::Kind::header ? &m_headers.at(slot.index) : nullptr;
}

// `same` has to accept a pair of headings, a pair of conversations and a pair of toggles, because
// all three calls are compiled whatever the rows are. Rows of different kinds are unequal without
// asking it.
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

// Matches rows as Entry::id() would, but without building the strings. Toggles always match here,
// even when their hidden counts differ; sameEntry() is the one that compares contents.
bool SidebarEntries::sameID(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b, qsizetype rowB) {
    return compareRows(a, rowA, b, rowB,
                       Overloaded{[](const Header &x, const Header &y) { return x.title == y.title; },
                                  [](const Conversation &x, const Conversation &y) { return text::sameCodeUnits(x.id, y.id); },
                                  [](const SpacesToggle &, const SpacesToggle &) { return true; }});
}

// All or nothing: the new list is taken over only after every position has passed, so a refusal
// leaves this object as it was. Only the named positions are checked, so `positions` has to cover
// every record that differs. The result is the rows to refresh, in ascending order.
std::optional<std::vector<qsizetype>> SidebarEntries::followEdits(const QList<Conversation> &edited,
                                                                 const std::vector<qsizetype> &positions) {
    if (m_outdated || edited.size() != m_conversations.size())
        return std::nullopt;
    std::vector<qsizetype> rows;
    for (const qsizetype position : positions) {
        if (position < 0 || position >= edited.size())
            return std::nullopt;
        if (!staysInPlace(m_conversations.at(position), edited.at(position)))
            return std::nullopt;
        // A folded space may be edited too; it has no row to report.
        if (const qsizetype row = rowOf(position); row >= 0)
            rows.push_back(row);
    }
    m_conversations = edited;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// These are the fields that decide a row's section and its place there; others may change, because
// rows look their record up by position. A held conversation that goes from unread to read stays
// in place, since sectionOf() gives Unread both times.
bool SidebarEntries::staysInPlace(const Conversation &before, const Conversation &after) const {
    return sameConversationID(before.id, after.id) && before.kind == after.kind && before.favorite == after.favorite
           && before.lastActivity == after.lastActivity
           && sectionOf(before, m_heldUnreadID) == sectionOf(after, m_heldUnreadID);
}

// Here the list already carries the edit and `before` is the record as it was. An edit that would
// move the row marks the whole object outdated, after which followEdits(), builtFrom() and
// refolded() refuse it. The row is returned even then, and -1 stands for a bad position or a
// conversation without a row.
qsizetype SidebarEntries::editedInPlace(qsizetype position, const Conversation &before) {
    if (position < 0 || position >= m_conversations.size())
        return -1;
    if (!staysInPlace(before, m_conversations.at(position)))
        m_outdated = true;
    return rowOf(position);
}

// Tests for the same shared buffer, not for equal contents, so it costs the same for any length,
// and an equal list stored separately counts as different. The held id isn't compared here;
// heldAlike() answers for that.
bool SidebarEntries::builtFrom(const QList<Conversation> &conversations, qint64 visibleSpaceLimit,
                               bool spacesExpanded) const {
    return !m_outdated && conversations.isSharedWith(m_conversations) && visibleSpaceLimit == m_visibleSpaceLimit
           && spacesExpanded == m_spacesExpanded;
}

// Different held ids can still give the same rows, for example when the new one names a
// conversation that is unread anyway. When movedByHolding() can't tell, the answer is false.
bool SidebarEntries::heldAlike(const std::optional<QString> &heldUnreadID, const ConversationIndex &positions) const {
    if (heldUnreadID == m_heldUnreadID)
        return true;
    const std::optional<std::vector<qsizetype>> moved = movedByHolding(heldUnreadID, positions);
    return moved && moved->empty();
}

// Only the conversations named by the two held ids can be placed differently; unread ones and
// favourites are placed where they are whether held or not.
std::optional<std::vector<qsizetype>> SidebarEntries::movedByHolding(const std::optional<QString> &heldUnreadID,
                                                                     const ConversationIndex &positions) const {
    // With repeated ids one held id may place several records, while the index yields just one
    // position for it. No value means "can't tell", unlike an empty vector, which means nothing
    // moves.
    if (positions.hasRepeatedIDs())
        return std::nullopt;
    std::vector<qsizetype> moved;
    for (const std::optional<QString> &id : {m_heldUnreadID, heldUnreadID}) {
        const qsizetype position = id ? positions.lastPosition(*id) : -1;
        // Both held ids can lead to the same position, which must be listed once:
        // regroupedHolding() goes by the number of moves.
        if (position < 0 || std::find(moved.cbegin(), moved.cend(), position) != moved.cend())
            continue;
        const Conversation &conversation = m_conversations.at(position);
        if (sectionOf(conversation, m_heldUnreadID) != sectionOf(conversation, heldUnreadID))
            moved.push_back(position);
    }
    return moved;
}

// A strict order in which two different positions never tie: with equal activity, position 2 comes
// before position 5. It matches the stable sort in sections(), so binary searches and merges over
// the rows agree with a full build.
bool SidebarEntries::newerInList(qsizetype a, qsizetype b) const {
    const Timestamp &activityA = m_conversations.at(a).lastActivity;
    const Timestamp &activityB = m_conversations.at(b).lastActivity;
    return activityA > activityB || (!(activityB > activityA) && a < b);
}

// Takes everything but the rows from `shape`, headings included, so the slots passed in must need
// exactly the same headings. `rowOfPosition` is passed for its memory only; its old contents are
// overwritten.
SidebarEntries::SidebarEntries(const SidebarEntries &shape, std::vector<Slot> rowSlots,
                               std::vector<qint32> rowOfPosition)
    : m_conversations(shape.m_conversations), m_visibleSpaceLimit(shape.m_visibleSpaceLimit),
      m_spacesExpanded(shape.m_spacesExpanded), m_heldUnreadID(shape.m_heldUnreadID),
      m_spaceOrder(shape.m_spaceOrder), m_spacesFolded(shape.m_spacesFolded),
      m_spacesWithinLimit(shape.m_spacesWithinLimit), m_slots(std::move(rowSlots)),
      m_rowOfPosition(std::move(rowOfPosition)), m_headers(shape.m_headers), m_toggle(shape.m_toggle),
      m_outdated(shape.m_outdated) {
    m_rowOfPosition.assign(std::size_t(shape.m_conversations.size()), -1);
    for (std::size_t row = 0; row < m_slots.size(); ++row) {
        if (m_slots[row].kind == Slot::Kind::conversation)
            m_rowOfPosition[std::size_t(m_slots[row].index)] = qint32(row);
    }
}

// Hands over the row tables of an object no longer needed, so that the next derivation can reuse
// their memory. The object has no usable rows afterwards.
SidebarEntries::Storage SidebarEntries::takeStorage() && {
    Storage memory;
    memory.m_slots = std::move(m_slots);
    memory.m_rowOfPosition = std::move(m_rowOfPosition);
    return memory;
}

// clear() keeps the capacity, so reserve() allocates only when the recycled block is too small.
// The callers take the memory after their last refusal, which leaves it available for another
// attempt when they return no value.
std::vector<SidebarEntries::Slot> SidebarEntries::emptySlotsFrom(Storage &memory, std::size_t capacity) {
    std::vector<Slot> emptied = std::move(memory.m_slots);
    emptied.clear();
    emptied.reserve(capacity);
    return emptied;
}

// Handles one case: a single conversation leaves Unread because it is no longer held, and joins
// the section it belongs to otherwise. In the result, `removed` counts rows as they were before,
// `inserted` and `changed` as they are afterwards.
std::optional<SidebarEntries::Regrouped>
SidebarEntries::regroupedHolding(const std::optional<QString> &heldUnreadID, const std::optional<QString> &selectedID,
                                 const ConversationIndex &positions, Storage &memory) const {
    const std::optional<std::vector<qsizetype>> moved = movedByHolding(heldUnreadID, positions);
    if (!moved || moved->size() != 1)
        return std::nullopt;
    const qsizetype position = moved->front();
    const Conversation &conversation = m_conversations.at(position);
    const Section target = sectionOf(conversation, heldUnreadID);
    const qsizetype leaving = rowOf(position);
    if (sectionOf(conversation, m_heldUnreadID) != Section::unread || leaving < 0)
        return std::nullopt;
    // The Unread section keeps a row besides the one leaving, or its heading would go too.
    const auto isConversation = [&](qsizetype row) {
        return row >= 0 && row < count() && m_slots[std::size_t(row)].kind == Slot::Kind::conversation;
    };
    // Sections are parted by headings or the toggle, so a neighbouring conversation row is surely
    // another row of Unread.
    if (!isConversation(leaving - 1) && !isConversation(leaving + 1))
        return std::nullopt;

    // The target section's conversation rows, [first, end), and the toggle's row.
    const QString title = titleOf(target);
    qsizetype first = -1;
    qsizetype toggleRow = -1;
    for (qsizetype row = 0; row < count(); ++row) {
        const Slot &slot = m_slots[std::size_t(row)];
        if (slot.kind == Slot::Kind::header && m_headers.at(slot.index).title == title)
            first = row + 1;
        else if (slot.kind == Slot::Kind::toggle)
            toggleRow = row;
    }
    // A section without a heading is empty so far and would need a new one, but the headings are
    // carried over unchanged.
    if (first < 0)
        return std::nullopt;
    qsizetype end = first;
    while (isConversation(end))
        ++end;
    // Binary search for the first of the rows [from, to) that isn't newer than the arriving
    // conversation; they must all be conversation rows, newest first. With activities 9, 7, 5 in
    // rows 4 to 6 and an arrival of 8, row 5 is tried and becomes the upper end, row 4 is newer,
    // and the result is 5.
    const auto placeAmong = [&](qsizetype from, qsizetype to) {
        qsizetype low = from;
        qsizetype high = to;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (newerInList(m_slots[std::size_t(middle)].index, position))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };

    // Where the row comes in (before that row of these rows; -1 when it stays hidden), which row
    // the folded spaces push out, and how many spaces the toggle hides afterwards.
    qsizetype insertBefore = -1;
    qsizetype pushedOut = -1;
    SpacesToggle toggle = m_toggle;
    const bool selected = selectedID && sameConversationID(conversation.id, *selectedID);
    // Direct messages and groups have no limit, and a limit of 0 means none for spaces, so the row
    // simply takes its place by activity.
    if (target != Section::spaces || m_visibleSpaceLimit == 0) {
        insertBefore = placeAmong(first, end);
    } else if (!m_spacesFolded) {
        // Every space is shown; one more must neither fold the section nor bring the toggle.
        const qsizetype limit = std::max<qint64>(m_visibleSpaceLimit, 1);
        const qsizetype spaces = end - first;
        // Without a toggle the spaces still have to fit: five shown under a limit of 5 leave no
        // room for a sixth. With a toggle, only the expanded state shows them all.
        if (toggleRow < 0 ? spaces + 1 > limit : !m_spacesExpanded)
            return std::nullopt;
        insertBefore = placeAmong(first, end);
    } else {
        // Folded: the spaces within the limit, and past it only the selected one.
        if (toggleRow < 0)
            return std::nullopt;
        const qsizetype limit = m_spacesWithinLimit;
        // Folded implies a limit of at least 1 and more spaces than that, so this index exists.
        const qsizetype lastWithin = m_spaceOrder[std::size_t(limit - 1)];
        // Say the limit is 3, the spaces shown have activities 9, 7 and 5, and two more are
        // hidden. An arrival of 8 goes in before 7, 5 loses its row, and the hidden count rises
        // from 2 to 3: six spaces, three shown.
        if (newerInList(position, lastWithin)) {
            insertBefore = placeAmong(first, first + limit);
            // The last space within the limit is pushed past it, where only the selected one shows.
            if (!selectedID || !sameConversationID(m_conversations.at(lastWithin).id, *selectedID)) {
                pushedOut = rowOf(lastWithin);
                toggle.hiddenCount += 1;
            }
        } else if (selected) {
            // Past the limit but selected, so it goes directly below the spaces within the limit.
            // One more space and one more row leave the hidden count as it is.
            insertBefore = first + limit;
        } else {
            toggle.hiddenCount += 1;
        }
    }

    std::vector<qsizetype> removed;
    std::vector<qsizetype> inserted;
    std::vector<qsizetype> changed;
    std::vector<Slot> rowSlots = emptySlotsFrom(memory, m_slots.size() + 1);
    // The size before the push is the new row's number in the resulting list, which is what
    // `inserted` reports.
    const auto insertHere = [&] {
        inserted.push_back(qsizetype(rowSlots.size()));
        rowSlots.push_back({Slot::Kind::conversation, position});
    };
    // Copies the old rows in one pass. The insertion is tested before the skip, so a row can come
    // in even where the old one at that place goes out.
    for (qsizetype row = 0; row < count(); ++row) {
        if (row == insertBefore)
            insertHere();
        if (row == leaving || row == pushedOut) {
            removed.push_back(row);
            continue;
        }
        if (row == toggleRow && !(toggle == m_toggle))
            changed.push_back(qsizetype(rowSlots.size()));
        rowSlots.push_back(m_slots[std::size_t(row)]);
    }
    // When the last section takes the row at its very end, no old row follows to trigger the
    // insertion in the loop.
    if (insertBefore == count())
        insertHere();
    SidebarEntries entries(*this, std::move(rowSlots), std::move(memory.m_rowOfPosition));
    entries.m_heldUnreadID = heldUnreadID;
    // The space order must gain the newcomer even when it stays hidden, or later folding and
    // ranking would not know of it.
    if (target == Section::spaces)
        entries.m_spaceOrder.insert(entries.spaceRank(position), qint32(position));
    entries.m_toggle = toggle;
    return Regrouped{std::move(entries), std::move(removed), std::move(inserted), std::move(changed)};
}

// Selecting another conversation moves rows only around the toggle: a space past the limit is
// shown just while it is selected. `previous` and `next` are list positions, negative for none.
std::optional<SidebarEntries::Regrouped> SidebarEntries::reselected(qsizetype previous, qsizetype next,
                                                                    const ConversationIndex &positions,
                                                                    Storage &memory) const {
    if (positions.hasRepeatedIDs())
        return std::nullopt;
    const bool leaves = previous >= 0 && selectionMovesRows(previous);
    const bool comes = next >= 0 && next != previous && selectionMovesRows(next);
    const auto toggleSlot = std::find_if(m_slots.cbegin(), m_slots.cend(),
                                         [](const Slot &slot) { return slot.kind == Slot::Kind::toggle; });
    // No toggle means either that nothing is folded away or that the selected space was the only
    // one past the limit; in the latter case leaving it would call for a new toggle.
    if (toggleSlot == m_slots.cend())
        return std::nullopt;
    const qsizetype toggleRow = toggleSlot - m_slots.cbegin();
    SpacesToggle toggle = m_toggle;
    toggle.hiddenCount += (leaves ? 1 : 0) - (comes ? 1 : 0);
    // The selected space past the limit is the last space shown, just above the toggle.
    const qsizetype leaving = leaves ? rowOf(previous) : -1;
    // A count below 1 would make the toggle vanish, as when the only hidden space gets selected: 1
    // + 0 - 1 = 0. Such a change of shape is refused.
    if (toggle.hiddenCount < 1 || (leaves && leaving != toggleRow - 1))
        return std::nullopt;

    std::vector<qsizetype> removed;
    std::vector<qsizetype> inserted;
    std::vector<qsizetype> changed;
    std::vector<Slot> rowSlots = emptySlotsFrom(memory, m_slots.size() + 1);
    for (qsizetype row = 0; row < count(); ++row) {
        if (row == leaving) {
            removed.push_back(row);
            continue;
        }
        // The newly selected space goes in first, so the toggle's own row number, recorded next,
        // already includes it.
        if (row == toggleRow) {
            if (comes) {
                inserted.push_back(qsizetype(rowSlots.size()));
                rowSlots.push_back({Slot::Kind::conversation, next});
            }
            if (!(toggle == m_toggle))
                changed.push_back(qsizetype(rowSlots.size()));
        }
        rowSlots.push_back(m_slots[std::size_t(row)]);
    }
    SidebarEntries entries(*this, std::move(rowSlots), std::move(memory.m_rowOfPosition));
    entries.m_toggle = toggle;
    return Regrouped{std::move(entries), std::move(removed), std::move(inserted), std::move(changed)};
}

// Changes the limit or the expanded state by replacing only the spaces' rows. It works from the
// full order in m_spaceOrder; rows before and after the section are copied as they are.
std::optional<SidebarEntries::Regrouped> SidebarEntries::refolded(qint64 visibleSpaceLimit, bool spacesExpanded,
                                                                  qsizetype selected,
                                                                  const ConversationIndex &positions,
                                                                  Storage &memory) const {
    // A repeated id past the limit would be shown with its copy within it: left to a build.
    if (m_outdated || positions.hasRepeatedIDs())
        return std::nullopt;
    const qsizetype total = qsizetype(m_spaceOrder.size());
    const qsizetype withinLimit = spacesWithinLimit(total, visibleSpaceLimit);
    // Folded, the selected space stays shown past the limit, below the spaces within it.
    qsizetype selectedPastLimit = -1;
    if (selected >= 0 && withinLimit < total) {
        // The rank is just where `selected` would stand, even if it is no space at all. The
        // comparison with *rank confirms that it really is in the order.
        const auto rank = spaceRank(selected);
        if (rank - m_spaceOrder.cbegin() >= withinLimit && rank != m_spaceOrder.cend() && *rank == selected)
            selectedPastLimit = selected;
    }
    const qsizetype collapsed = withinLimit + (selectedPastLimit >= 0 ? 1 : 0);
    const qsizetype shownCount = spacesExpanded ? total : collapsed;
    const bool hasToggle = collapsed < total;
    const SpacesToggle toggle = hasToggle ? SpacesToggle{total - shownCount, spacesExpanded} : SpacesToggle{};
    // While folded, the one index past the limit stands for the selected space; shownCount never
    // lets it go further.
    const auto shownSpace = [&](qsizetype index) -> qsizetype {
        return index < withinLimit || spacesExpanded ? m_spaceOrder[std::size_t(index)] : selectedPastLimit;
    };

    // The section's rows are [first, end): its spaces, newest first, then the toggle if any. The
    // newest space is always shown, so the section starts at its row.
    const qsizetype first = total > 0 ? rowOf(m_spaceOrder.front()) : count();
    qsizetype end = first;
    while (end < count() && m_slots[std::size_t(end)].kind == Slot::Kind::conversation)
        ++end;
    const bool hadToggle = end < count() && m_slots[std::size_t(end)].kind == Slot::Kind::toggle;
    const qsizetype oldSpaces = end - first;
    if (hadToggle)
        ++end;

    // Both the spaces shown before and those shown now keep the order of m_spaceOrder: a merge of
    // the two tells the rows that stay from those that go or come.
    std::vector<qsizetype> removed;
    std::vector<qsizetype> inserted;
    std::vector<qsizetype> changed;
    // Room for the rows outside the section, the spaces now shown and a toggle.
    std::vector<Slot> rowSlots = emptySlotsFrom(memory, m_slots.size() - std::size_t(end - first)
                                                            + std::size_t(shownCount) + 1);
    rowSlots.insert(rowSlots.end(), m_slots.cbegin(), m_slots.cbegin() + first);
    qsizetype before = 0;
    qsizetype now = 0;
    // Expanding eight spaces from a limit of 3 with the one at index 6 selected: the old rows are
    // 0, 1, 2, 6 and the new ones 0 to 7. Rows 0 to 2 match, 3 to 5 are inserted because 6 isn't
    // newer than they are, 6 matches and 7 is inserted. Folding back runs the same merge and
    // removes those four.
    while (before < oldSpaces || now < shownCount) {
        const qsizetype old = before < oldSpaces ? m_slots[std::size_t(first + before)].index : -1;
        const qsizetype shown = now < shownCount ? shownSpace(now) : -1;
        if (old >= 0 && old == shown) {
            rowSlots.push_back({Slot::Kind::conversation, shown});
            ++before;
            ++now;
        } else if (shown < 0 || (old >= 0 && newerInList(old, shown))) {
            removed.push_back(first + before);
            ++before;
        } else {
            inserted.push_back(qsizetype(rowSlots.size()));
            rowSlots.push_back({Slot::Kind::conversation, shown});
            ++now;
        }
    }
    // The old toggle stood right after the old spaces, so adding it last keeps `removed` in
    // ascending order.
    if (hadToggle && !hasToggle)
        removed.push_back(first + oldSpaces);
    if (hasToggle) {
        if (!hadToggle)
            inserted.push_back(qsizetype(rowSlots.size()));
        else if (!(toggle == m_toggle))
            changed.push_back(qsizetype(rowSlots.size()));
        rowSlots.push_back({Slot::Kind::toggle, 0});
    }
    rowSlots.insert(rowSlots.end(), m_slots.cbegin() + end, m_slots.cend());

    SidebarEntries entries(*this, std::move(rowSlots), std::move(memory.m_rowOfPosition));
    entries.m_visibleSpaceLimit = visibleSpaceLimit;
    entries.m_spacesExpanded = spacesExpanded;
    entries.m_spacesFolded = !spacesExpanded && withinLimit < total;
    entries.m_spacesWithinLimit = withinLimit;
    entries.m_toggle = toggle;
    return Regrouped{std::move(entries), std::move(removed), std::move(inserted), std::move(changed)};
}

// Tells whether a conversation has a row only while it is selected: a read space, neither
// favourite nor held, past the limit of a folded section. An id shown within the limit rules it
// out as well, since visibleSpaces() lists its copies in any case.
bool SidebarEntries::selectionMovesRows(qsizetype position) const {
    if (!m_spacesFolded)
        return false;
    const Conversation &conversation = m_conversations.at(position);
    const bool held = m_heldUnreadID && conversation.id == *m_heldUnreadID;
    if (conversation.kind != Conversation::Kind::space || conversation.favorite || conversation.unread || held)
        return false;
    const auto withinLimit = m_spaceOrder.cbegin() + m_spacesWithinLimit;
    return std::none_of(m_spaceOrder.cbegin(), withinLimit, [&](qint32 shown) {
        return shown == position || m_conversations.at(shown).id == conversation.id;
    });
}

bool SidebarEntries::sameEntry(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b, qsizetype rowB) {
    return compareRows(a, rowA, b, rowB, [](const auto &x, const auto &y) { return x == y; });
}

// Gives the ids in row order without headings or toggle. When expanded, neither the selection nor
// the limit affects the result. That branch takes the section order from the enum's values, so
// they have to agree with the order spelled out at the end for the folded case.
QStringList SidebarEntries::conversationIDs(const QList<Conversation> &conversations,
                                            const std::optional<QString> &selectedID, qint64 visibleSpaceLimit,
                                            bool spacesExpanded, const std::optional<QString> &heldUnreadID) {
    // Expanded, every conversation of a section is listed: the sections are groups of the list.
    if (spacesExpanded) {
        const GroupedConversationIDs grouped(conversations, int(Section::count), [&](const Conversation &conversation) {
            return int(sectionOf(conversation, heldUnreadID));
        });
        const int favorites = int(Section::favorites);
        const int last = int(Section::count) - 1;
        // A list newest first already has every section in its order; favourites keep the list's.
        if (grouped.newestFirst())
            return grouped.ids(favorites, last);
        // Favourites come first in list order and can't share the activity order used for the
        // rest. Two favourites with activities 1 and 3 stay in that order, even though the second
        // is newer.
        QStringList ids = grouped.ids(favorites, favorites);
        const std::vector<quint32> byActivity = GroupedConversationIDs::positionsByActivity(conversations);
        ids.append(grouped.ids(favorites + 1, last, &byActivity));
        return ids;
    }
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

// The order of the tests is the precedence: an unread favourite stays in Favorites, and an unread
// or held direct chat goes to Unread. What is neither direct nor a group counts as a space.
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
        // A reference into the array, so assigning to it updates the section's entry.
        const Conversation *&held = newest[std::size_t(section)];
        if (!held || conversation.lastActivity > held->lastActivity)
            held = &conversation;
    }
    // Takes the first section that has anything, in the order of the enum's values. Only an empty
    // list gets past this loop.
    for (const Conversation *first : newest) {
        if (first)
            return first->id;
    }
    return std::nullopt;
}

// The result points into `conversations`, which must stay alive and unmodified while it is in use.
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
    // Favourites are gathered in a pass of their own because they keep the list's order; the walk
    // below goes by activity and skips them.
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
        // Sorts pointers, so no record is moved, and stably, so that equal activities keep their
        // list order as newerInList() expects.
        std::stable_sort(byActivity.begin(), byActivity.end(),
                         [&](const Conversation *a, const Conversation *b) { return newerFirst(*a, *b); });
        for (const Conversation *conversation : byActivity)
            place(conversation);
    }
    built.spaces = visibleSpaces(std::move(spaces), selectedID, visibleSpaceLimit, spacesExpanded);
    return built;
}

// Expects the spaces newest first. With ten spaces, a limit of 5 and the eighth selected, the
// folded form has six rows and hides four; expanded, all ten are shown and none is hidden.
SidebarEntries::VisibleSpaces SidebarEntries::visibleSpaces(Rows spaces, const std::optional<QString> &selectedID,
                                                            qint64 limit, bool expanded) {
    const qint64 total = qint64(spaces.size());
    const qint64 shownByLimit = spacesWithinLimit(qsizetype(total), limit);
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
    // The folded size is read before `collapsed` is moved away, and `spaces` is moved last because
    // the lines above still need it.
    result.overflows = collapsed.size() < spaces.size();
    result.folded = !expanded && shownByLimit < total;
    result.withinLimit = qsizetype(shownByLimit);
    result.shown = expanded ? spaces : std::move(collapsed);
    result.hiddenCount = total - qint64(result.shown.size());
    result.candidates = std::move(spaces);
    return result;
}

// 0 means no limit, and any other value lets at least one space through: for eight spaces a limit
// of 5 gives 5, and -2 gives 1. With no spaces the result is 0.
qsizetype SidebarEntries::spacesWithinLimit(qsizetype total, qint64 limit) {
    return limit == 0 ? total : qsizetype(std::min<qint64>(total, std::max<qint64>(limit, 1)));
}

// Finds the position itself if it is in the order, otherwise the place where it would have to be
// inserted. The search depends on m_spaceOrder being sorted by newerInList().
std::vector<qint32>::const_iterator SidebarEntries::spaceRank(qsizetype position) const {
    return std::lower_bound(m_spaceOrder.cbegin(), m_spaceOrder.cend(), position,
                            [&](qint32 space, qsizetype at) { return newerInList(space, at); });
}

// The titles also identify the headings: sameID() compares them and regroupedHolding() finds a
// section by its title. Each section therefore needs a title of its own.
QString SidebarEntries::titleOf(Section section) {
    switch (section) {
    case Section::favorites:
        return QStringLiteral("Favorites");
    case Section::unread:
        return QStringLiteral("Unread");
    case Section::spaces:
        return QStringLiteral("Spaces");
    case Section::directMessages:
        return QStringLiteral("Direct messages");
    case Section::groups:
    case Section::count:
        break;
    }
    return QStringLiteral("Group conversations");
}

// An empty section gets no heading. The pointers must lead into m_conversations, as their distance
// from its start is the stored position.
void SidebarEntries::appendSection(const QString &title, const Rows &conversations) {
    if (conversations.empty())
        return;
    m_slots.push_back({Slot::Kind::header, m_headers.size()});
    // The heading's own slot is already counted, so the flag is false only for a heading on the
    // very first row.
    m_headers.append(Header{title, m_slots.size() > 1});
    const Conversation *first = m_conversations.constData();
    for (const Conversation *conversation : conversations) {
        m_rowOfPosition[std::size_t(conversation - first)] = qint32(m_slots.size());
        m_slots.push_back({Slot::Kind::conversation, conversation - first});
    }
}

} // namespace orvane
