#pragma once

#include <QString>

#include <exception>

namespace orvane {

// What can go wrong when a meeting link is handed to the browser.
class MeetingBrowserAction final {
public:
    MeetingBrowserAction() = delete;

    // The desktop refused to open the link. All values are equal.
    class Failure final : public std::exception {
    public:
        enum class Case { browserDidNotOpen };

        [[nodiscard]] static Failure browserDidNotOpen() { return Failure(); }

        [[nodiscard]] Case errorCase() const { return Case::browserDidNotOpen; }
        [[nodiscard]] QString errorDescription() const;
        [[nodiscard]] const char *what() const noexcept override { return "MeetingBrowserAction.Failure.browserDidNotOpen"; }

        friend bool operator==(const Failure &, const Failure &) { return true; }

    private:
        Failure() = default;
    };
};

[[nodiscard]] inline std::size_t qHash(const MeetingBrowserAction::Failure &, std::size_t seed = 0) { return seed; }

} // namespace orvane
