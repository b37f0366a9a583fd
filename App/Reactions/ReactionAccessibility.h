#pragma once

namespace orvane {

// What assistive technology reads of the reaction views beyond a widget's name and description:
// an emoji cell's value ("Selected", "Not selected") and a pill's "Show reaction details" action.
class ReactionAccessibility final {
public:
    ReactionAccessibility() = delete;

    // Done once per process; every cell and pill calls it when made.
    static void install();

    static constexpr const char *kShowDetailsAction = "Show reaction details";
};

} // namespace orvane
