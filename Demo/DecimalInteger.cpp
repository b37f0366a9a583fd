/*
 * Builds a 64-bit integer digit by digit, with the range checked before each step so that the
 * arithmetic itself never overflows.
 */
#include "Demo/DecimalInteger.h"

#include <limits>

namespace orvane {

std::optional<qint64> parseDecimalInteger(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        const int digit = unit - u'0';
        // From -922337203685477580 a digit 8 still fits and gives the lowest value; for a 9 the
        // bound is -922337203685477579 and the number is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace orvane
