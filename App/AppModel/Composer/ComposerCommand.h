#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace orvane {

// A slash command of the composer: a draft starting with "/" runs one of these instead of being
// sent. The cases are in the order the suggestions list them.
class ComposerCommand final {
public:
    // `new_` is the command "new" (a keyword in C++).
    enum Case { meet, search, attach, new_, help };
    static constexpr std::array<Case, 5> allCases{meet, search, attach, new_, help};

    // A draft taken apart: the command and the trimmed text after its word (empty for none).
    struct Parsed;

    constexpr ComposerCommand(Case value) : m_case(value) {}

    // The exact lower-case raw value, else none.
    [[nodiscard]] static std::optional<ComposerCommand> fromRawValue(const QString &rawValue);
    // "/" and a known command word in any case, after optional white space; none otherwise.
    [[nodiscard]] static std::optional<Parsed> parse(const QString &text);

    [[nodiscard]] Case value() const { return m_case; }
    [[nodiscard]] QString rawValue() const;
    // The line under the command's suggestion row.
    [[nodiscard]] QString suggestionDetail() const;

    friend bool operator==(ComposerCommand, ComposerCommand) = default;

private:
    Case m_case;
};

struct ComposerCommand::Parsed {
    ComposerCommand command;
    QString argument;

    friend bool operator==(const Parsed &, const Parsed &) = default;
};

[[nodiscard]] std::size_t qHash(ComposerCommand command, std::size_t seed = 0);

} // namespace orvane
