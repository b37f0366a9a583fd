/*
 * Turns the flag into three or zero fraction digits.
 */
#include "Google/GoogleTimestampFormatter.h"

namespace orvane {

QString GoogleTimestampFormatter::string(Timestamp date) const {
    return rfc3339::format(date, fractionalSeconds ? 3 : 0);
}

} // namespace orvane
