#pragma once

#include <QMap>

namespace orvane {

// The row heights that a correction pass found wrong, remembered across passes so that a row
// whose measurement never settles (its height depends on the height it is given) is corrected a
// few times and then left alone instead of looping.
class NativeTimelineHeightCorrections final {
public:
    // Row index to the measured height the table should take.
    using Corrections = QMap<int, double>;

    // The same corrections are applied at most this many passes in a row.
    static constexpr int kMaximumRepeats = 3;

    // Records a pass's corrections (rows whose table height disagreed with their measurement);
    // false when they are the very ones of the last kMaximumRepeats passes and should not be
    // applied again. No corrections at all is a settled pass: nothing to apply, and it resets.
    [[nodiscard]] bool shouldApply(const Corrections &corrections);
    // A pass that found every row right, a new snapshot or a new viewport size starts afresh.
    void reset();

    [[nodiscard]] const Corrections &last() const { return m_last; }
    [[nodiscard]] int attempts() const { return m_attempts; }

private:
    Corrections m_last;
    int m_attempts = 0;
};

} // namespace orvane
