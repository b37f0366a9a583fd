/*
 * Counts how many passes in a row brought exactly the same corrections and refuses them beyond the
 * limit.
 */
#include "App/Timeline/NativeTimelineHeightCorrections.h"

namespace orvane {

bool NativeTimelineHeightCorrections::shouldApply(const Corrections &corrections) {
    if (corrections.isEmpty()) {
        reset();
        return false;
    }
    if (corrections == m_last) {
        ++m_attempts;
        // With a limit of 3, the first three equal passes return true and the fourth false.
        return m_attempts <= kMaximumRepeats;
    }
    m_last = corrections;
    m_attempts = 1;
    return true;
}

void NativeTimelineHeightCorrections::reset() {
    m_last.clear();
    m_attempts = 0;
}

} // namespace orvane
