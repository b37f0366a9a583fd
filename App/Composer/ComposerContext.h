#pragma once

#include <QString>

#include <optional>

namespace orvane {

// A UTF-16 range of the editor's text (chips count as one unit each).
struct ComposerTextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    [[nodiscard]] qsizetype end() const { return location + length; }
    friend bool operator==(const ComposerTextRange &, const ComposerTextRange &) = default;
};

// What the caret is in: an "@" mention or a "/" command being typed, the text an accepted
// suggestion replaces (from the "@" or "/" up to the caret) and what was typed after it.
struct ComposerContext {
    enum class Kind { mention, command };

    Kind kind = Kind::mention;
    ComposerTextRange range;
    QString query;

    friend bool operator==(const ComposerContext &, const ComposerContext &) = default;

    // The context at a caret of the editor's text (chips as U+FFFC); none for a selection, inside
    // an unclosed inline code span, or where no suggestion applies.
    [[nodiscard]] static std::optional<ComposerContext> detect(const QString &text, ComposerTextRange selection);
};

} // namespace orvane
