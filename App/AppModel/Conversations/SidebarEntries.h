#pragma once

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "Chat/Conversation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace orvane {

// The sidebar's rows from top to bottom, worked out from the conversation list alone: the
// sections "Favorites", "Unread", "Spaces" (with the toggle of the spaces beyond the limit),
// "Direct messages" and "Group conversations", each left out when empty. Favourites keep the
// list's order; every other section is newest activity first, ties in list order. The sidebar
// builds it on every render and the model's next/previous-unread steps through the same order.
class SidebarEntries final {
public:
    struct Header {
        QString title;
        // Whether a row stands above the heading: false only for the list's first row.
        bool separated = false;
        friend bool operator==(const Header &, const Header &) = default;
    };
    struct SpacesToggle {
        // The spaces of the section that are not shown; 0 while expanded.
        qint64 hiddenCount = 0;
        bool expanded = false;
        friend bool operator==(const SpacesToggle &, const SpacesToggle &) = default;
    };
    // One row: a section heading, a conversation, or the toggle of the spaces section.
    struct Entry {
        std::variant<Header, Conversation, SpacesToggle> value;

        // "header:" + title, "conversation:" + the conversation's id, or "spaces-toggle": stable
        // from one build to the next, so the sidebar can keep its rows.
        [[nodiscard]] QString id() const;
        [[nodiscard]] const Conversation *conversation() const { return std::get_if<Conversation>(&value); }
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // `visibleSpaceLimit` 0 shows every space; below 1 it counts as 1. With the spaces expanded
    // every space is listed; collapsed, the first spaces up to the limit and the selected one.
    // `heldUnreadID` stays in the Unread section although it is no longer unread.
    SidebarEntries(QList<Conversation> conversations, const std::optional<QString> &selectedID,
                   qint64 visibleSpaceLimit, bool spacesExpanded, const std::optional<QString> &heldUnreadID);

    // The rows, each with a copy of its conversation.
    [[nodiscard]] QList<Entry> entries() const;

    // Row by row without copying conversations, for lists of any length.
    [[nodiscard]] qsizetype count() const { return qsizetype(m_slots.size()); }
    [[nodiscard]] Entry entry(qsizetype row) const;
    // The conversation of a conversation row, inside the list the rows were built from; else none.
    [[nodiscard]] const Conversation *conversation(qsizetype row) const;
    // The heading of a heading row, else none.
    [[nodiscard]] const Header *header(qsizetype row) const;
    // The row of the conversation at `position` in the list, or -1 when it has none.
    [[nodiscard]] qsizetype rowOf(qsizetype position) const {
        return position >= 0 && std::size_t(position) < m_rowOfPosition.size() ? m_rowOfPosition[std::size_t(position)]
                                                                              : -1;
    }
    // Whether two rows have the same `Entry::id()`, without making the ids' text.
    [[nodiscard]] static bool sameID(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b,
                                     qsizetype rowB);
    // Whether two conversation ids are equal. A workspace's ids are mostly of one length and differ
    // at their end, so the last code unit settles most comparisons of a long list's walk.
    [[nodiscard]] static bool sameConversationID(const QString &a, const QString &b) {
        return a.size() == b.size() && (a.isEmpty() || (a.back() == b.back() && a == b));
    }
    // Whether two rows are equal entries: the same id and the same content.
    [[nodiscard]] static bool sameEntry(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b,
                                        qsizetype rowB);

    // The list the rows were built from.
    [[nodiscard]] const QList<Conversation> &conversations() const { return m_conversations; }
    // Whether these rows were built from this very list (not an equal copy) with the same limit
    // and folding.
    [[nodiscard]] bool builtFrom(const QList<Conversation> &conversations, qint64 visibleSpaceLimit,
                                 bool spacesExpanded) const;
    // Takes `edited` as the list these rows read: the list they were built from with the
    // conversations at `positions` edited in place, each keeping its id, kind, favourite mark,
    // activity and section, so that every row stays where it is. Gives the rows of those
    // conversations, ascending (the ones shown); none, changing nothing, when an edit would move a row.
    [[nodiscard]] std::optional<std::vector<qsizetype>> followEdits(const QList<Conversation> &edited,
                                                                    const std::vector<qsizetype> &positions);
    // The list these rows read, for the model to take while it edits one of its conversations in
    // place (ConversationListLoans).
    [[nodiscard]] QList<Conversation> &heldList() { return m_conversations; }
    // After the conversation at `position` of the list these rows read was edited in place,
    // `before` its value until then: the row showing it, or -1. When the edit would move a row,
    // these rows no longer count as built from their list, so that the next build replaces them.
    qsizetype editedInPlace(qsizetype position, const Conversation &before);
    // Whether an edit in place would move a row since these rows were built.
    [[nodiscard]] bool outdated() const { return m_outdated; }
    // Whether holding `heldUnreadID` instead places every row alike: then only the selection can
    // tell two builds from the same list apart. `positions` indexes that list; a list repeating
    // an id never counts as alike.
    [[nodiscard]] bool heldAlike(const std::optional<QString> &heldUnreadID, const ConversationIndex &positions) const;

    // The memory of rows no longer shown, for the next rows to be made in: at a hundred thousand
    // conversations rows fill megabytes, and memory new to the process costs a page fault for
    // each of its pages, milliseconds in all on a switch that has one frame.
    class Storage;
    // Hands over the memory of rows about to be dropped.
    [[nodiscard]] Storage takeStorage() &&;

    // The rows built with `heldUnreadID` held instead, made from these by moving the one
    // conversation that letting the held one go takes out of the Unread section.
    struct Regrouped;
    // For rows of a list without repeated ids (`positions` its index) whose rows are those of a
    // build with `selectedID` selected. None where more than that row and the spaces pushed past
    // the folded limit change: a heading or the toggle comes or goes, a conversation joins Unread.
    // The rows are made in `memory`, taken only when rows are made.
    [[nodiscard]] std::optional<Regrouped> regroupedHolding(const std::optional<QString> &heldUnreadID,
                                                            const std::optional<QString> &selectedID,
                                                            const ConversationIndex &positions, Storage &memory) const;
    // The rows built with the selection moved from the conversation at `previous` in that list to
    // the one at `next` (-1: none), made from these by taking out the space past the folded limit
    // that was shown as the selection and putting in the one that now is, above the toggle. None
    // where the toggle would go or the list repeats an id. Made in `memory` like regroupedHolding.
    [[nodiscard]] std::optional<Regrouped> reselected(qsizetype previous, qsizetype next,
                                                      const ConversationIndex &positions, Storage &memory) const;
    // The rows built with the Spaces section folded to `visibleSpaceLimit`, or unfolded, made from
    // these by replacing only that section's spaces and its toggle; every other row stays, headings
    // included, as the section's members do not depend on either. `selected` is the position in
    // that list of the conversation these rows were built with selected (-1: none). None where the
    // list repeats an id or an edit in place has outdated these rows. Made in `memory` like
    // regroupedHolding.
    [[nodiscard]] std::optional<Regrouped> refolded(qint64 visibleSpaceLimit, bool spacesExpanded, qsizetype selected,
                                                    const ConversationIndex &positions, Storage &memory) const;
    // Whether selecting the conversation at `position` in that list, or no longer selecting it,
    // changes the rows: only a space past the limit of the folded Spaces section, whose id no
    // space within the limit shares, does.
    [[nodiscard]] bool selectionMovesRows(qsizetype position) const;

    // The ids of the conversation rows the same arguments give, in order, without building the
    // rows: the keyboard's order through a long list.
    [[nodiscard]] static QStringList conversationIDs(const QList<Conversation> &conversations,
                                                     const std::optional<QString> &selectedID,
                                                     qint64 visibleSpaceLimit, bool spacesExpanded,
                                                     const std::optional<QString> &heldUnreadID);

    // The first of those ids, in one walk and without sorting: what opens at start-up. The limit,
    // the folding and the selection never change which row comes first.
    [[nodiscard]] static std::optional<QString> firstConversationID(const QList<Conversation> &conversations,
                                                                    const std::optional<QString> &heldUnreadID);

private:
    using Rows = std::vector<const Conversation *>;
    // The sections in the order they are shown.
    enum class Section { favorites, unread, spaces, directMessages, groups, count };
    [[nodiscard]] static Section sectionOf(const Conversation &conversation, const std::optional<QString> &heldUnreadID);
    // Whether editing a conversation from `before` to `after` leaves its row where it is.
    [[nodiscard]] bool staysInPlace(const Conversation &before, const Conversation &after) const;
    struct VisibleSpaces {
        // Every candidate, newest first: those shown and those folded away.
        Rows candidates;
        Rows shown;
        qint64 hiddenCount = 0;
        bool overflows = false;
        // More spaces than the limit while folded; the first `withinLimit` of `shown` are the
        // spaces within it.
        bool folded = false;
        qsizetype withinLimit = 0;
    };
    // The conversations of each section, in their order.
    struct Sections {
        Rows favorites;
        Rows unread;
        VisibleSpaces spaces;
        Rows directMessages;
        Rows groups;
    };

    [[nodiscard]] static Sections sections(const QList<Conversation> &conversations,
                                           const std::optional<QString> &selectedID, qint64 visibleSpaceLimit,
                                           bool spacesExpanded, const std::optional<QString> &heldUnreadID);

    // `spaces`: the section's candidates, newest first.
    [[nodiscard]] static VisibleSpaces visibleSpaces(Rows spaces, const std::optional<QString> &selectedID,
                                                     qint64 limit, bool expanded);
    // How many spaces of `total` the limit lets through while folded.
    [[nodiscard]] static qsizetype spacesWithinLimit(qsizetype total, qint64 limit);
    // The rank in m_spaceOrder where the conversation at `position` stands or would stand.
    [[nodiscard]] std::vector<qint32>::const_iterator spaceRank(qsizetype position) const;
    [[nodiscard]] static QString titleOf(Section section);
    void appendSection(const QString &title, const Rows &conversations);
    // The positions of the conversations that holding `heldUnreadID` instead places in another
    // section; nothing when the list repeats an id, as then every copy of it would move.
    [[nodiscard]] std::optional<std::vector<qsizetype>> movedByHolding(const std::optional<QString> &heldUnreadID,
                                                                       const ConversationIndex &positions) const;
    // Whether the conversation at `a` comes before the one at `b` in a section sorted by activity.
    [[nodiscard]] bool newerInList(qsizetype a, qsizetype b) const;

    // A row: a heading (`index` into m_headers), a conversation (`index` into m_conversations) or
    // the toggle.
    struct Slot {
        enum class Kind : quint8 { header, conversation, toggle };
        Kind kind = Kind::header;
        qsizetype index = 0;
    };

    // Rows of different kinds differ; rows of one kind are compared by `same` on their headings,
    // conversations (unless they are one record) or toggles.
    template<class Same>
    [[nodiscard]] static bool compareRows(const SidebarEntries &a, qsizetype rowA, const SidebarEntries &b,
                                          qsizetype rowB, Same same);

    // The slots kept in `memory`, emptied, room made for `capacity`.
    [[nodiscard]] static std::vector<Slot> emptySlotsFrom(Storage &memory, std::size_t capacity);
    // These rows' shape with other slots, their rows of positions worked out anew in `rowOfPosition`.
    SidebarEntries(const SidebarEntries &shape, std::vector<Slot> rowSlots, std::vector<qint32> rowOfPosition);

    QList<Conversation> m_conversations;
    qint64 m_visibleSpaceLimit = 0;
    bool m_spacesExpanded = false;
    std::optional<QString> m_heldUnreadID;
    // The positions of the Spaces section's candidates, newest first, shown or not: a new limit or
    // folding is worked out from them without walking the list.
    std::vector<qint32> m_spaceOrder;
    // While the Spaces section is folded with more spaces than its limit: how many of the first
    // of m_spaceOrder are within the limit.
    bool m_spacesFolded = false;
    qsizetype m_spacesWithinLimit = 0;
    std::vector<Slot> m_slots;
    // Each list position's row, or -1: a conversation stands in one row at most.
    std::vector<qint32> m_rowOfPosition;
    QList<Header> m_headers;
    SpacesToggle m_toggle;
    bool m_outdated = false;
};

class SidebarEntries::Storage {
    friend class SidebarEntries;
    std::vector<Slot> m_slots;
    std::vector<qint32> m_rowOfPosition;
};

struct SidebarEntries::Regrouped {
    SidebarEntries entries;
    // Rows of the rows before that are gone, ascending.
    std::vector<qsizetype> removed;
    // Rows of `entries` that are new, ascending.
    std::vector<qsizetype> inserted;
    // Rows of `entries` kept whose content changed: the toggle when its count of hidden spaces did.
    std::vector<qsizetype> changed;
};

} // namespace orvane
