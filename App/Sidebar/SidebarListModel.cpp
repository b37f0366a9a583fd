/*
 * Serves the sidebar's rows to its list view, reading each one from the entries on demand, and
 * turns a new set of entries into remove, insert and change signals. update() is the general path:
 * it compares old and new rows and passes the differences to replaceRows(). moveSelection(),
 * refoldSpaces() and followEdits() handle narrower changes and return false when the change is not
 * theirs, which leaves update() to do the work. replaceRows() sends its signals in steps, and
 * between them `m_hidden` lists the entry rows the view must not see yet. Row numbers from the
 * view therefore go through entryRow(), while selected rows are stored as entry rows.
 */
#include "App/Sidebar/SidebarListModel.h"

#include "Platform/BackgroundWork.h"

#include <QTextDocument>

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvane {

namespace {

const QString kConversationPrefix = QStringLiteral("conversation:");
// More separate runs of rows than this are replaced as one: each shown row skips every run.
constexpr std::size_t kMostRuns = 16;

} // namespace

// A flat list, so a valid parent has no children. The hidden rows are subtracted to keep the count
// in step with the signals sent so far while replaceRows() is halfway through.
int SidebarListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.count() - m_hiddenCount);
}

// Takes a row of `m_entries`, not a shown index; the two differ while rows are hidden. The binary
// search needs `m_selectedRows` ascending, which each place that fills it keeps to.
bool SidebarListModel::isSelected(qsizetype entryRow) const {
    return std::binary_search(m_selectedRows.cbegin(), m_selectedRows.cend(), entryRow);
}

// No range check is made here: `index` has to be a shown row below rowCount(). It is translated
// once, and the entry and the selection are both looked up by the result.
SidebarEntryRow SidebarListModel::row(int index) const {
    const qsizetype source = entryRow(index);
    return {m_model, m_entries.entry(source), isSelected(source), m_textScale, m_toggleSpaces};
}

QVariant SidebarListModel::data(const QModelIndex &index, int role) const {
    // An index past the end gives an empty value, so entryRow() is never asked for a row that is
    // not shown.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Conversation *conversation = this->conversation(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        if (conversation)
            return conversation->title;
        const SidebarEntries::Entry entry = m_entries.entry(entryRow(index.row()));
        if (const auto *header = std::get_if<SidebarEntries::Header>(&entry.value))
            return header->title;
        // The toggle is the one row whose spoken text differs from its drawn text; titles serve
        // both roles.
        if (const auto *toggle = std::get_if<SidebarEntries::SpacesToggle>(&entry.value))
            return role == Qt::DisplayRole ? SidebarEntryRow::toggleText(*toggle)
                                           : SidebarEntryRow::toggleAccessibleText(*toggle);
        return {};
    }
    case Qt::AccessibleDescriptionRole:
        // Headings, the toggle and read conversations give an invalid value, so they have no
        // description at all rather than an empty one.
        return conversation && conversation->unread ? QVariant(tr("Unread")) : QVariant();
    case Qt::ToolTipRole:
        // A tooltip that looks like HTML would be shown as rich text; this one always is, escaped.
        return conversation ? QVariant(Qt::convertFromPlainText(conversation->title)) : QVariant();
    default:
        return {};
    }
}

int SidebarListModel::selectedRow() const {
    // Only asked between updates, when no rows are being skipped.
    return m_selectedRows.empty() ? -1 : int(m_selectedRows.front());
}

int SidebarListModel::indexOf(const QString &entryID) const {
    const int count = rowCount();
    // Most ids name a conversation: compare the conversation's id without making any text.
    if (entryID.startsWith(kConversationPrefix)) {
        // The prefix is cut off as a view, so "conversation:42" is compared with each conversation
        // id as "42".
        const QStringView id = QStringView(entryID).mid(kConversationPrefix.size());
        for (int i = 0; i < count; ++i) {
            if (const Conversation *conversation = this->conversation(i); conversation && conversation->id == id)
                return i;
        }
        // An id with the prefix is looked for among conversations only; headings and the toggle
        // are not tried after a miss.
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Conversation rows are passed over before id() is called, so ids are made only for
        // headings and the toggle.
        if (!conversation(i) && m_entries.entry(entryRow(i)).id() == entryID)
            return i;
    }
    return -1;
}

QList<int> SidebarListModel::selectedRows() const {
    QList<int> rows;
    for (const qsizetype row : m_selectedRows)
        rows.append(int(row));
    return rows;
}

// Scans in order, so the result is ascending, as isSelected() and the search in update() require.
// Without a selection it is empty; a repeated id gives several rows.
std::vector<qsizetype> SidebarListModel::conversationRows(const SidebarEntries &entries,
                                                      const std::optional<QString> &selectedID) {
    std::vector<qsizetype> rows;
    if (!selectedID)
        return rows;
    for (qsizetype i = 0; i < entries.count(); ++i) {
        if (const Conversation *conversation = entries.conversation(i);
            conversation && SidebarEntries::sameConversationID(conversation->id, *selectedID))
            rows.push_back(i);
    }
    return rows;
}

// Splits both lists into a common head, a common tail and a differing middle, all by entry id. For
// A B C D E becoming A C B D E the head is 1 and the tail 2, so only B C against C B is left to
// settle. `m_entries` and `m_selectedRows` hold the old state until replaceRows() runs, so all
// comparing has to be done before that call.
void SidebarListModel::update(const AppModel *model, SidebarEntries entries, const std::optional<QString> &selectedID,
                              double textScale) {
    std::vector<qsizetype> selected = conversationRows(entries, selectedID);
    const qsizetype oldCount = m_entries.count();
    const qsizetype newCount = entries.count();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && SidebarEntries::sameID(m_entries, head, entries, head))
        ++head;
    qsizetype tail = 0;
    // The head is taken off both limits so that no row is counted at both ends. With A A becoming
    // A, the head is 1 and nothing is left for the tail, which gives one removal at row 1.
    while (tail < oldCount - head && tail < newCount - head
           && SidebarEntries::sameID(m_entries, oldCount - 1 - tail, entries, newCount - 1 - tail))
        ++tail;

    // Rows kept in place whose content changed, as positions in the new list.
    const bool sameContext = model == m_model && textScale == m_textScale;
    // Compares a kept row's old state with its new one. Another model or text scale counts every
    // kept row as changed, since both are part of what row() returns.
    const auto rowChanged = [&](qsizetype oldRow, qsizetype newRow) {
        return !sameContext || isSelected(oldRow) != std::binary_search(selected.cbegin(), selected.cend(), newRow)
               || !SidebarEntries::sameEntry(m_entries, oldRow, entries, newRow);
    };
    QList<int> changed;
    for (qsizetype i = 0; i < head; ++i) {
        if (rowChanged(i, i))
            changed.append(int(i));
    }
    // Between the unchanged ends: rows of the same list keep every row that stays in order, and
    // only the rest is taken out and put in (a conversation leaving the Unread section, a space
    // pushed past the folded limit). Otherwise either one row moved past the others and only it
    // is taken out and put back, or every row there is replaced.
    const qsizetype oldEnd = oldCount - tail;
    const qsizetype newEnd = newCount - tail;
    // The fallback is to replace the whole middle. When the lists have the same ids both runs have
    // length 0, and replaceRows() skips them.
    Runs removed{{head, oldEnd - head}};
    Runs inserted{{head, newEnd - head}};
    const std::vector<std::pair<qsizetype, qsizetype>> kept = keptRows(m_entries, entries, head, oldEnd, newEnd);
    std::vector<qsizetype> keptBefore;
    std::vector<qsizetype> keptAfter;
    keptBefore.reserve(kept.size());
    keptAfter.reserve(kept.size());
    for (const auto &[before, after] : kept) {
        keptBefore.push_back(before);
        keptAfter.push_back(after);
    }
    Runs removedRuns = missingRuns(keptBefore, head, oldEnd);
    Runs insertedRuns = missingRuns(keptAfter, head, newEnd);
    // The limit covers both lists together: 17 runs in all give up the kept rows, and the test for
    // a single moved row decides instead.
    if (!kept.empty() && removedRuns.size() + insertedRuns.size() <= kMostRuns) {
        removed = std::move(removedRuns);
        inserted = std::move(insertedRuns);
        for (const auto &[before, after] : kept) {
            if (rowChanged(before, after))
                changed.append(int(after));
        }
    } else {
        switch (movedRow(m_entries, entries, head, oldEnd - head, newEnd - head)) {
        case Move::up:
            // With a middle of rows 2 to 5, old rows 2 to 4 shift down to 3 to 5, and old row 5 is
            // removed and inserted at 2. The moved row is not compared, because the view reads an
            // inserted row afresh.
            for (qsizetype row = head; row + 1 < oldEnd; ++row) {
                if (rowChanged(row, row + 1))
                    changed.append(int(row + 1));
            }
            removed = {{oldEnd - 1, 1}};
            inserted = {{head, 1}};
            break;
        case Move::down:
            // The mirror case: old rows 3 to 5 shift up to 2 to 4, and old row 2 is inserted at 5.
            // `oldEnd` serves for the new list too, since movedRow() finds a move only when both
            // middles are equally long.
            for (qsizetype row = head; row + 1 < oldEnd; ++row) {
                if (rowChanged(row + 1, row))
                    changed.append(int(row));
            }
            removed = {{head, 1}};
            inserted = {{oldEnd - 1, 1}};
            break;
        case Move::none:
            break;
        }
    }
    // Tail rows are paired from the bottom because their positions differ when the counts do: with
    // 10 old rows and 12 new ones, old row 9 is compared with new row 11.
    for (qsizetype i = 0; i < tail; ++i) {
        if (rowChanged(oldCount - 1 - i, newCount - 1 - i))
            changed.append(int(newCount - 1 - i));
    }
    // The tail loop appends from the bottom up; sorting lets the changes be announced from top to
    // bottom.
    std::sort(changed.begin(), changed.end());
    replaceRows(model, std::move(entries), std::move(selected), selectedID, textScale, removed, inserted, changed);
}

// Needs `removed` as runs of the old rows and `inserted` as runs of the new ones, each ascending
// and without overlap, and nothing hidden on entry. The view may read rows after each signal, so
// the count and entryRow() have to agree with what was announced so far. Removing {1,1} and {3,2}
// from five rows announces rows 3 to 4 first, then row 1.
void SidebarListModel::replaceRows(const AppModel *model, SidebarEntries entries, std::vector<qsizetype> selected,
                                   const std::optional<QString> &selectedID, double textScale, const Runs &removed,
                                   const Runs &inserted, const QList<int> &changed) {
    // Removed from the bottom up and inserted from the top down, so that each run's rows are its
    // own rows in the list as shown.
    for (auto run = removed.crbegin(); run != removed.crend(); ++run) {
        const auto [first, count] = *run;
        // An empty run would give a last row before the first, which beginRemoveRows() does not
        // accept.
        if (count == 0)
            continue;
        beginRemoveRows({}, int(first), int(first + count - 1));
        // Runs are visited from the last to the first, so adding at the front keeps `m_hidden`
        // ascending. entryRow() stops at the first run beyond its row and would miscount in
        // another order.
        m_hidden.insert(m_hidden.begin(), *run);
        m_hiddenCount += count;
        endRemoveRows();
    }
    // The rows still shown are the kept ones, whichever rows they are read from.
    m_model = model;
    m_spareStorage = std::exchange(m_entries, std::move(entries)).takeStorage();
    m_selectedRows = std::move(selected);
    m_selectedID = selectedID;
    m_textScale = textScale;
    // The old runs name rows of the entries just replaced, so they are dropped and the runs still
    // to be inserted take their place before the next signal. The shown count does not change
    // here: 10 old rows less 3 removed and 8 new rows less 1 to be inserted are both 7.
    m_hidden.clear();
    m_hiddenCount = 0;
    for (const auto &[first, count] : inserted) {
        if (count > 0) {
            m_hidden.push_back({first, count});
            m_hiddenCount += count;
        }
    }
    while (!m_hidden.empty()) {
        // Copied rather than bound by reference, as the element is erased while `count` is still
        // needed. Every earlier run has been shown by now, so `first` is also the row's position
        // in the view.
        const auto [first, count] = m_hidden.front();
        beginInsertRows({}, int(first), int(first + count - 1));
        m_hidden.erase(m_hidden.begin());
        m_hiddenCount -= count;
        endInsertRows();
    }
    // Announced last, when nothing is hidden and a row of the new entries is the same as its index
    // in the view.
    for (const int row : std::as_const(changed))
        Q_EMIT dataChanged(index(row), index(row));
}

// Matches each row of `before` with its row in `after`, then keeps the longest series of matches
// whose new rows rise. Rows left out have to be removed and inserted, so the longest series means
// the fewest rows taken out.
std::vector<std::pair<qsizetype, qsizetype>> SidebarListModel::keptRows(const SidebarEntries &before,
                                                                        const SidebarEntries &after, qsizetype from,
                                                                        qsizetype beforeEnd, qsizetype afterEnd) {
    // Sharing the list is what lets a position stand for the same conversation on both sides; the
    // pointer subtraction below rests on it.
    if (!before.conversations().isSharedWith(after.conversations()) || from >= beforeEnd || from >= afterEnd)
        return {};
    // Each row of `before` with its row in `after`: a conversation by its place in the shared
    // list, a heading by its title, the toggle as itself.
    const Conversation *list = before.conversations().constData();
    std::vector<qsizetype> others;
    for (qsizetype row = from; row < afterEnd; ++row) {
        if (!after.conversation(row))
            others.push_back(row);
    }
    std::vector<std::pair<qsizetype, qsizetype>> matched;
    matched.reserve(std::size_t(beforeEnd - from));
    for (qsizetype row = from; row < beforeEnd; ++row) {
        qsizetype target = -1;
        if (const Conversation *conversation = before.conversation(row)) {
            target = after.rowOf(conversation - list);
        } else {
            const auto other = std::find_if(others.cbegin(), others.cend(), [&](qsizetype candidate) {
                return SidebarEntries::sameID(before, row, after, candidate);
            });
            target = other == others.cend() ? -1 : *other;
        }
        // Drops rows that have no place in `after` (-1) and rows that landed outside the middle.
        if (target >= from && target < afterEnd)
            matched.push_back({row, target});
    }
    // The longest run of matched rows whose rows in `after` rise: patience sorting, where
    // `tails[k]` is the matched row ending the best run of k + 1 found so far.
    std::vector<std::size_t> tails;
    // For each match, the one before it in its best series; -1 where a series starts.
    std::vector<std::ptrdiff_t> previous(matched.size(), -1);
    // For new rows 5, 3, 4, 6: 5 starts a series, 3 replaces it as the better end of length 1, 4
    // extends 3, and 6 extends 4. The kept rows are 3, 4 and 6, and only the first is taken out.
    for (std::size_t i = 0; i < matched.size(); ++i) {
        // An equal row replaces a tail rather than extending it, so the kept rows rise strictly
        // and two rows matched with the same target cannot both stay.
        const auto place = std::lower_bound(tails.begin(), tails.end(), matched[i].second,
                                            [&](std::size_t tail, qsizetype row) { return matched[tail].second < row; });
        if (place != tails.begin())
            previous[i] = std::ptrdiff_t(*std::prev(place));
        if (place == tails.end())
            tails.push_back(i);
        else
            *place = i;
    }
    std::vector<std::pair<qsizetype, qsizetype>> kept(tails.size());
    // Walks back from the end of the longest series, filling `kept` from its last slot. `at`
    // becomes -1 just as the slots run out, and without matches the loop does not run.
    std::ptrdiff_t at = tails.empty() ? -1 : std::ptrdiff_t(tails.back());
    for (auto slot = kept.rbegin(); slot != kept.rend(); ++slot, at = previous[std::size_t(at)])
        *slot = matched[std::size_t(at)];
    return kept;
}

// Needs `kept` ascending and within the range. Kept rows 3, 4 and 7 of [2, 9) give the runs {2,1},
// {5,2} and {8,1}.
SidebarListModel::Runs SidebarListModel::missingRuns(const std::vector<qsizetype> &kept, qsizetype from,
                                                     qsizetype end) {
    Runs runs;
    qsizetype next = from;
    for (qsizetype row : kept) {
        if (row > next)
            runs.push_back({next, row - next});
        next = row + 1;
    }
    if (end > next)
        runs.push_back({next, end - next});
    return runs;
}

SidebarListModel::Move SidebarListModel::movedRow(const SidebarEntries &before, const SidebarEntries &after,
                                                  qsizetype from, qsizetype count, qsizetype afterCount) {
    // A lone row has nothing to move past, and different lengths mean that rows came or went.
    if (count < 2 || afterCount != count)
        return Move::none;
    const qsizetype last = from + count - 1;
    // A B C D becoming D A B C is `up`. Two swapped rows fit both directions and are reported as
    // `up`, since it is tested first.
    if (SidebarEntries::sameID(before, last, after, from)) {
        for (qsizetype i = from; i < last; ++i) {
            if (!SidebarEntries::sameID(before, i, after, i + 1))
                return Move::none;
        }
        return Move::up;
    }
    if (SidebarEntries::sameID(before, from, after, last)) {
        for (qsizetype i = from; i < last; ++i) {
            if (!SidebarEntries::sameID(before, i + 1, after, i))
                return Move::none;
        }
        return Move::down;
    }
    return Move::none;
}

bool SidebarListModel::followEdits(const AppModel *model, const QList<Conversation> &conversations,
                                   const std::vector<qsizetype> &positions, double textScale) {
    if (model != m_model || textScale != m_textScale)
        return false;
    // Rows reading the model's very list: every edit since was made in place on it, and its row
    // redrawn then (editedInPlace). They stay unless one of those edits moves a row.
    if (m_entries.conversations().isSharedWith(conversations))
        return !m_entries.outdated();
    // Holds on to the old list while the entries switch to the new one, so that its last reference
    // is not dropped inside that call.
    QList<Conversation> shown = m_entries.conversations();
    const std::optional<std::vector<qsizetype>> rows = m_entries.followEdits(conversations, positions);
    if (!rows)
        return false;
    // Freeing what may be the last copy of a long list takes longer than a frame.
    releaseInBackground(std::move(shown));
    // No row has moved and none is hidden, so the returned rows serve directly as view indexes.
    for (const qsizetype row : *rows)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    return true;
}

// A negative row sends no signal.
void SidebarListModel::editedInPlace(qsizetype position, const Conversation &before) {
    if (const qsizetype row = m_entries.editedInPlace(position, before); row >= 0)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
}

// Tries the cheap checks before asking for the index. Three cases follow: the selection itself
// makes rows come or go, another conversation is held under Unread, or only the highlight moves.
bool SidebarListModel::moveSelection(const AppModel *model, const QList<Conversation> &conversations,
                                     const std::function<const ConversationIndex &()> &listIndex,
                                     qint64 visibleSpaceLimit, bool spacesExpanded,
                                     const std::optional<QString> &heldUnreadID,
                                     const std::optional<QString> &selectedID, double textScale) {
    if (model != m_model || textScale != m_textScale
        || !m_entries.builtFrom(conversations, visibleSpaceLimit, spacesExpanded))
        return false;
    // A repeated id may stand in several rows: rare enough to leave to a rebuild.
    const ConversationIndex &byID = listIndex();
    if (byID.hasRepeatedIDs())
        return false;
    // Positions are places in the conversation list, not rows; -1 stands for no selection.
    const qsizetype previous = m_selectedID ? byID.lastPosition(*m_selectedID) : -1;
    const qsizetype next = selectedID ? byID.lastPosition(*selectedID) : -1;
    // A selection that stays moves no row, wherever it stands.
    const auto movesRows = [&](qsizetype position) { return position >= 0 && m_entries.selectionMovesRows(position); };
    const bool selectionMovesRows = previous != next && (movesRows(previous) || movesRows(next));
    const bool heldAlike = m_entries.heldAlike(heldUnreadID, byID);
    // When the selection moves rows and the held conversation changes as well, the answer is
    // false, and both are left to update().
    if (selectionMovesRows)
        return heldAlike && showRegrouped(model, m_entries.reselected(previous, next, byID, m_spareStorage),
                                          selectedID, previous, next, textScale);
    if (!heldAlike)
        return showRegrouped(model, m_entries.regroupedHolding(heldUnreadID, selectedID, byID, m_spareStorage),
                             selectedID, previous, next, textScale);
    std::vector<qsizetype> selected;
    if (const qsizetype row = m_entries.rowOf(next); row >= 0)
        selected.push_back(row);
    std::vector<qsizetype> changed;
    // Picks the rows selected either before or after but not both: going from row 4 to row 9
    // announces both, and staying on row 4 announces nothing. Both inputs have to be ascending.
    std::set_symmetric_difference(m_selectedRows.cbegin(), m_selectedRows.cend(), selected.cbegin(), selected.cend(),
                                  std::back_inserter(changed));
    // Stored before the signals, because the view reads the rows again in answer to them.
    m_selectedRows = std::move(selected);
    m_selectedID = selectedID;
    for (const qsizetype row : changed)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    return true;
}

bool SidebarListModel::showRegrouped(const AppModel *model, std::optional<SidebarEntries::Regrouped> regrouped,
                                     const std::optional<QString> &selectedID, qsizetype previous, qsizetype next,
                                     double textScale) {
    if (!regrouped)
        return false;
    // Refers into `regrouped`, whose entries are moved away in the last call, so everything read
    // through it is worked out first.
    const SidebarEntries &entries = regrouped->entries;
    std::vector<qsizetype> selected;
    if (const qsizetype row = entries.rowOf(next); row >= 0)
        selected.push_back(row);
    // Kept rows whose selection changed or whose content did; a new row is read whole anyway.
    std::vector<qsizetype> changed = regrouped->changed;
    // The old selection loses its highlight and the new one gains it. Either may also be in
    // `changed` already, hence the removal of duplicates below.
    if (previous != next) {
        for (const qsizetype position : {previous, next}) {
            if (const qsizetype row = entries.rowOf(position); row >= 0)
                changed.push_back(row);
        }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    QList<int> announced;
    for (const qsizetype row : changed) {
        if (!std::binary_search(regrouped->inserted.cbegin(), regrouped->inserted.cend(), row))
            announced.append(int(row));
    }
    // Only `entries` is moved out of `regrouped`; its removed and inserted rows are still intact
    // for runsOf().
    replaceRows(model, std::move(regrouped->entries), std::move(selected), selectedID, textScale,
                runsOf(regrouped->removed), runsOf(regrouped->inserted), announced);
    return true;
}

bool SidebarListModel::refoldSpaces(const AppModel *model, const QList<Conversation> &conversations,
                                    const std::function<const ConversationIndex &()> &listIndex,
                                    qint64 visibleSpaceLimit, bool spacesExpanded, double textScale) {
    // Unlike in moveSelection(), rows already built with this folding are turned away: there is
    // nothing to refold.
    if (model != m_model || textScale != m_textScale || !m_entries.conversations().isSharedWith(conversations)
        || m_entries.builtFrom(conversations, visibleSpaceLimit, spacesExpanded))
        return false;
    const ConversationIndex &byID = listIndex();
    const qsizetype selected = m_selectedID ? byID.lastPosition(*m_selectedID) : -1;
    std::optional<SidebarEntries::Regrouped> refolded =
        m_entries.refolded(visibleSpaceLimit, spacesExpanded, selected, byID, m_spareStorage);
    if (!refolded)
        return false;
    std::vector<qsizetype> selectedRows;
    if (const qsizetype row = refolded->entries.rowOf(selected); row >= 0)
        selectedRows.push_back(row);
    QList<int> changed;
    for (const qsizetype row : refolded->changed)
        changed.append(int(row));
    // The selection is passed back as it stands, so replaceRows() assigns `m_selectedID` to itself
    // and only the selected row's position is new.
    replaceRows(model, std::move(refolded->entries), std::move(selectedRows), m_selectedID, textScale,
                runsOf(refolded->removed), runsOf(refolded->inserted), changed);
    return true;
}

// Needs strictly ascending rows. Rows 2, 3, 4 and 7 become {2,3} and {7,1}.
SidebarListModel::Runs SidebarListModel::runsOf(const std::vector<qsizetype> &rows) {
    Runs runs;
    for (const qsizetype row : rows) {
        if (!runs.empty() && runs.back().first + runs.back().second == row)
            ++runs.back().second;
        else
            runs.push_back({row, 1});
    }
    return runs;
}

} // namespace orvane
