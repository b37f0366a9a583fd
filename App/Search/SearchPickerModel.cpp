/*
 * Lists a fixed first row followed by the choices that pass the filter, and tracks which row is
 * highlighted. Row numbers and choice positions differ: row 0 is kFirst, and row n is the n-th
 * kept position. setChoices starts a new list with no filter, setFilter rebuilds the kept
 * positions, and both reset the model and place the highlight anew.
 */
#include "App/Search/SearchPickerModel.h"

#include <QStringMatcher>

#include <algorithm>
#include <climits>

namespace orvane {

int SearchPickerModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    const qsizetype listed = m_matches ? qsizetype(m_matches->size()) : m_choices.count;
    // The fixed row is counted even when nothing matches, so the list is never empty.
    return int(std::min<qsizetype>(listed + 1, INT_MAX));
}

QVariant SearchPickerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return titleAt(index.row());
    return {};
}

void SearchPickerModel::setChoices(Choices choices) {
    beginResetModel();
    m_choices = std::move(choices);
    m_filter.clear();
    m_matches.reset();
    // currentRow reads the new choices and assumes no filter, so both are set before it.
    m_highlighted = currentRow();
    endResetModel();
}

void SearchPickerModel::setFilter(const QString &filter) {
    if (filter == m_filter)
        return;
    beginResetModel();
    if (filter.isEmpty()) {
        m_matches.reset();
    } else {
        // A title that lacks "an" can't hold "ann", so going from "an" to "ann" searches only the
        // kept positions. Going back to "an" searches all choices again.
        const bool narrowing = m_matches && !m_filter.isEmpty() && filter.startsWith(m_filter, Qt::CaseInsensitive);
        const QStringMatcher matcher(filter, Qt::CaseInsensitive);
        const auto holds = [&](qsizetype position) { return matcher.indexIn(m_choices.title(position)) >= 0; };
        std::vector<qsizetype> kept;
        if (narrowing) {
            for (const qsizetype position : *m_matches) {
                if (holds(position))
                    kept.push_back(position);
            }
        } else {
            for (qsizetype position = 0; position < m_choices.count; ++position) {
                if (holds(position))
                    kept.push_back(position);
            }
        }
        m_matches = std::move(kept);
    }
    m_filter = filter;
    // Return takes the best match while filtering, the choice in force otherwise.
    m_highlighted = filter.isEmpty() ? currentRow() : std::min(1, rowCount() - 1);
    endResetModel();
}

// Position 4 of 10 gives row 5; kFirst, no value or a position out of range gives row 0.
int SearchPickerModel::currentRow() const {
    const std::optional<qsizetype> current = m_choices.current;
    return current && *current >= 0 && *current < m_choices.count ? int(*current + 1) : 0;
}

// With kept positions 3 and 8, row 2 gives 8. The row must be below rowCount, since only the lower
// end is checked here.
qsizetype SearchPickerModel::choiceAt(int row) const {
    if (row <= 0)
        return kFirst;
    return m_matches ? m_matches->at(std::size_t(row - 1)) : qsizetype(row - 1);
}

QString SearchPickerModel::titleAt(int row) const {
    const qsizetype choice = choiceAt(row);
    return choice == kFirst ? m_choices.first : m_choices.title(choice);
}

bool SearchPickerModel::isCurrent(int row) const {
    return m_choices.current && *m_choices.current == choiceAt(row);
}

void SearchPickerModel::setHighlighted(int row) {
    // Clamping makes a step past either end stop there instead of wrapping round.
    const int kept = std::clamp(row, 0, std::max(rowCount() - 1, 0));
    if (kept == m_highlighted)
        return;
    const int previous = m_highlighted;
    m_highlighted = kept;
    Q_EMIT dataChanged(index(previous), index(previous));
    Q_EMIT dataChanged(index(kept), index(kept));
}

} // namespace orvane
