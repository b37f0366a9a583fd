#pragma once

#include "App/AppModel/Conversations/ConversationIndex.h"
#include "App/Sidebar/SidebarEntryRow.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// The sidebar's rows for its list view. A new set of rows is compared with the shown one by entry
// id: the unchanged rows before and after the first and last differing id stay (only those whose
// row equality fails are announced as changed). Between them, rows built from the very same list
// keep the most rows that stay in order, and only the others are removed and inserted; for
// another list a single row that moved past the others is removed and inserted, else every row
// there is. So a selection change announces two rows, a conversation moving up or leaving the
// Unread section announces itself, and the view keeps its scroll position. Rows are kept as
// entries over the conversation list and made one at a time when asked, so a long list is never
// copied.
class SidebarListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    // The title as display text; for a conversation its title as a tooltip, which is never markup.
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    [[nodiscard]] SidebarEntryRow row(int index) const;
    // The conversation of a conversation row, else none.
    [[nodiscard]] const Conversation *conversation(int index) const {
        return m_entries.conversation(entryRow(index));
    }
    // The heading of a heading row, else none.
    [[nodiscard]] const SidebarEntries::Header *header(int index) const { return m_entries.header(entryRow(index)); }
    [[nodiscard]] double textScale() const { return m_textScale; }
    // The first row of the selected conversation, or -1.
    [[nodiscard]] int selectedRow() const;
    // Every row of the selected conversation (a repeated id stands in more than one), in order.
    [[nodiscard]] QList<int> selectedRows() const;
    // The position of the row with this entry id, or -1.
    [[nodiscard]] int indexOf(const QString &entryID) const;

    // The rows of `entries` for `model`, with the conversation `selectedID` selected.
    void update(const AppModel *model, SidebarEntries entries, const std::optional<QString> &selectedID,
                double textScale);
    // The same as update() with entries built from these arguments, when those would be the shown
    // rows with only the selection moved, with one conversation moved out of Unread by letting the
    // held one go, or with the selected space past the folded limit coming or going: then just the
    // rows whose selection changed, and the rows that come or go (with a space the folded section
    // pushes out), are announced, without building or comparing every row. False, changing
    // nothing, otherwise.
    // `listIndex` gives `conversations`' index by id; it is asked only when the shown rows are
    // that list's.
    bool moveSelection(const AppModel *model, const QList<Conversation> &conversations,
                       const std::function<const ConversationIndex &()> &listIndex, qint64 visibleSpaceLimit,
                       bool spacesExpanded, const std::optional<QString> &heldUnreadID,
                       const std::optional<QString> &selectedID, double textScale);
    // The rows with the Spaces section folded to `visibleSpaceLimit`, or unfolded, when the shown
    // rows read this very list and differ from such rows in their folding alone: then only the
    // spaces that come or go and the toggle are announced, without building or comparing every
    // row. The selection and the held conversation stay as shown, for moveSelection() to follow.
    // False, changing nothing, otherwise; `listIndex` as for moveSelection().
    bool refoldSpaces(const AppModel *model, const QList<Conversation> &conversations,
                      const std::function<const ConversationIndex &()> &listIndex, qint64 visibleSpaceLimit,
                      bool spacesExpanded, double textScale);
    // The rows read `conversations`, the list they show (or a copy of it) with the conversations
    // at `positions` edited in place, when no row moves for it
    // (SidebarEntries::followEdits): then only the rows of those conversations are announced.
    // False, changing nothing, otherwise.
    bool followEdits(const AppModel *model, const QList<Conversation> &conversations,
                     const std::vector<qsizetype> &positions, double textScale);
    // The list the rows read, for the model to take while it edits one conversation in place.
    [[nodiscard]] QList<Conversation> *heldList() { return &m_entries.heldList(); }
    // Redraws the row of the conversation at `position` of that list, edited in place from
    // `before`; an edit that would move a row leaves the rows to the next update().
    void editedInPlace(qsizetype position, const Conversation &before);
    // What the spaces toggle's row does.
    void setToggleSpaces(std::function<void()> toggleSpaces) { m_toggleSpaces = std::move(toggleSpaces); }

private:
    // Rows of `m_entries` not shown while rows are being replaced: those removed already, or those
    // not inserted yet. Each run is its first row and its length, in order.
    using Runs = std::vector<std::pair<qsizetype, qsizetype>>;
    // The row of `m_entries` shown at `index`, skipping the hidden rows.
    [[nodiscard]] qsizetype entryRow(int index) const {
        qsizetype row = index;
        for (const auto &[first, count] : m_hidden) {
            if (first > row)
                break;
            row += count;
        }
        return row;
    }
    [[nodiscard]] bool isSelected(qsizetype entryRow) const;
    // Ascending rows as runs, neighbouring rows in one run.
    [[nodiscard]] static Runs runsOf(const std::vector<qsizetype> &rows);
    // Shows `entries` in place of the rows: `removed` runs of the shown rows go, then `inserted`
    // runs of `entries` come, then the kept rows `changed` are announced.
    void replaceRows(const AppModel *model, SidebarEntries entries, std::vector<qsizetype> selected,
                     const std::optional<QString> &selectedID, double textScale, const Runs &removed,
                     const Runs &inserted, const QList<int> &changed);
    // Shows the rows regrouped from the shown ones (another conversation held under Unread, or a
    // space past the folded limit selected), with the selection moved from the conversation at
    // list position `previous` to the one at `next`: only the rows that came, went or changed are
    // announced. False, changing nothing, without rows.
    bool showRegrouped(const AppModel *model, std::optional<SidebarEntries::Regrouped> regrouped,
                       const std::optional<QString> &selectedID, qsizetype previous, qsizetype next,
                       double textScale);
    enum class Move { none, up, down };
    // Whether rows [from, from + count) of `before` are those of `after` with one row moved:
    // `up`, the last one came first; `down`, the first one went last.
    [[nodiscard]] static Move movedRow(const SidebarEntries &before, const SidebarEntries &after, qsizetype from,
                                       qsizetype count, qsizetype afterCount);
    // For rows built from the very same list: the rows of `before` in [from, beforeEnd) that stay,
    // each with its row in `after` within [from, afterEnd), as many as keep their order. None when
    // the lists differ.
    [[nodiscard]] static std::vector<std::pair<qsizetype, qsizetype>>
    keptRows(const SidebarEntries &before, const SidebarEntries &after, qsizetype from, qsizetype beforeEnd,
             qsizetype afterEnd);
    // The rows of [from, end) that are not in `kept`, as runs.
    [[nodiscard]] static Runs missingRuns(const std::vector<qsizetype> &kept, qsizetype from, qsizetype end);
    // The rows whose conversation is `selectedID`, in order.
    [[nodiscard]] static std::vector<qsizetype> conversationRows(const SidebarEntries &entries,
                                                             const std::optional<QString> &selectedID);

    const AppModel *m_model = nullptr;
    SidebarEntries m_entries{{}, std::nullopt, 0, false, std::nullopt};
    // The memory of the rows replaced last, for regrouped rows to be made in.
    SidebarEntries::Storage m_spareStorage;
    std::vector<qsizetype> m_selectedRows;
    std::optional<QString> m_selectedID;
    Runs m_hidden;
    qsizetype m_hiddenCount = 0;
    double m_textScale = 1.0;
    std::function<void()> m_toggleSpaces;
};

} // namespace orvane
