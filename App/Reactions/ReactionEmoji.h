#pragma once

#include <QString>

#include <span>

namespace orvane {

// One emoji the picker offers: the text sent as the reaction (one user-perceived character) and
// its display name followed by search words, which is also the cell's tooltip.
struct ReactionEmoji {
    QString symbol;
    QString name;

    static constexpr qsizetype kQuickCount = 12;

    // The fixed catalogue in grid order, the quick reactions first; symbols are distinct.
    [[nodiscard]] static std::span<const ReactionEmoji> catalog();

    friend bool operator==(const ReactionEmoji &, const ReactionEmoji &) = default;
};

} // namespace orvane
