#pragma once

#include "App/Reactions/ReactionEmoji.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace orvane {

class EmojiChoice;

// The reaction picker's cells, six to a row in list order. A new list changes only what differs:
// every cell keeps its place and takes the entry that now stands there, repainting only when the
// entry or its mark changed; cells past the end of the list hide, and the grid asks for another
// height only when its number of rows changes. Cells are made once, the first time a list is long
// enough to need them.
class EmojiGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumns = 6;
    static constexpr int kSpacing = 5;

    explicit EmojiGrid(QWidget *parent = nullptr);

    // Shows `entries`, marking those for which `selected` is true.
    void setEntries(const QList<ReactionEmoji> &entries, const std::function<bool(const ReactionEmoji &)> &selected);
    // The cells shown, in list order.
    [[nodiscard]] QList<EmojiChoice *> cells() const { return m_cells.first(m_shown); }
    [[nodiscard]] int rowCount() const { return int((m_shown + kColumns - 1) / kColumns); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void chosen(const QString &symbol);
    void cellFocused(const QString &symbol);

private:
    [[nodiscard]] EmojiChoice *makeCell(qsizetype index, const ReactionEmoji &emoji, bool selected);

    QList<EmojiChoice *> m_cells;
    qsizetype m_shown = 0;
};

} // namespace orvane
