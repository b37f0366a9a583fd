/*
 * Builds the number digit by digit below zero and flips the sign at the end unless the text began
 * with a minus.
 */
#include "Updater/BuildNumber.h"

#include <limits>

namespace orvane {

qint64 parseBuildNumber(const QString &text) {
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c.unicode() - u'0';
        // Accumulated as a negative number, so that the lowest value still fits.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive twin: "9223372036854775808" gives 0, but with a minus it
    // was returned above.
    return value == std::numeric_limits<qint64>::min() ? 0 : -value;
}

} // namespace orvane
