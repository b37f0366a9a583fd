/*
 * Lays out emoji cells at fixed places computed from their index, without a layout object.
 * setEntries() refills existing cells, adds missing ones and hides the surplus, and m_shown tells
 * how many count. Clicks and focus in a cell leave the grid as signals carrying its symbol.
 */
#include "App/Reactions/EmojiGrid.h"

#include "App/Reactions/EmojiChoice.h"

namespace orvane {

namespace {

constexpr int kPitch = EmojiChoice::kSide + EmojiGrid::kSpacing;

} // namespace

EmojiGrid::EmojiGrid(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The last cell has no gap after it: 14 entries make 3 rows, 3 × 41 − 5 = 118 high. No rows must
// give 0, not −5.
QSize EmojiGrid::sizeHint() const {
    const int rows = rowCount();
    return {kColumns * kPitch - kSpacing, rows == 0 ? 0 : rows * kPitch - kSpacing};
}

EmojiChoice *EmojiGrid::makeCell(qsizetype index, const ReactionEmoji &emoji, bool selected) {
    auto *cell = new EmojiChoice(emoji, selected, this);
    // Index 8 goes to column 2, row 1, at (82, 41).
    cell->move(int(index % kColumns) * kPitch, int(index / kColumns) * kPitch);
    // The cell's entry at the time of the click or the focus, not the one it was made with.
    connect(cell, &QAbstractButton::clicked, this, [this, cell] { Q_EMIT chosen(cell->emoji().symbol); });
    connect(cell, &EmojiChoice::focusReceived, this, [this, cell] { Q_EMIT cellFocused(cell->emoji().symbol); });
    return cell;
}

void EmojiGrid::setEntries(const QList<ReactionEmoji> &entries,
                           const std::function<bool(const ReactionEmoji &)> &selected) {
    const int rowsBefore = rowCount();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const bool marked = selected(entries.at(i));
        if (i < m_cells.size())
            m_cells.at(i)->setChoice(entries.at(i), marked);
        else
            m_cells.append(makeCell(i, entries.at(i), marked));
    }
    // Also shows the cells just made, since a child added to a visible parent starts hidden.
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        m_cells.at(i)->setVisible(i < entries.size());
    m_shown = entries.size();
    if (rowCount() != rowsBefore)
        updateGeometry();
}

} // namespace orvane
