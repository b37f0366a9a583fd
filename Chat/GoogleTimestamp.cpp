#include "Chat/GoogleTimestamp.h"

#include <algorithm>

namespace orvane {

namespace {

// An internet date-time with whole seconds. The fraction is read separately, where it keeps more
// digits than a time parse would.
std::optional<Timestamp> wholeSecondDate(const QString &text) {
    if (text.contains(u'.'))
        return std::nullopt;
    return rfc3339::parse(text);
}

} // namespace

std::optional<Timestamp> parseGoogleTimestamp(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return wholeSecondDate(text);

    qsizetype end = dot + 1;
    while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'9')
        ++end;
    const qsizetype digitCount = end - dot - 1;
    if (digitCount == 0)
        return std::nullopt;

    const std::optional<Timestamp> whole = wholeSecondDate(text.left(dot) + text.mid(end));
    if (!whole)
        return std::nullopt;

    const qsizetype used = std::min<qsizetype>(digitCount, 9);
    qint64 numerator = 0;
    qint64 denominator = 1;
    for (qsizetype i = 0; i < used; ++i) {
        numerator = numerator * 10 + (text.at(dot + 1 + i).unicode() - u'0');
        denominator *= 10;
    }
    return whole->addingSeconds(double(numerator) / double(denominator));
}

} // namespace orvane
