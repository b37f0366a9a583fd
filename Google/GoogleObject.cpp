/*
 * Wraps a JSON object as a map of GoogleValue and reads its members by name and expected type. The
 * typed getters look a name up through member() and answer a missing one with nothing, an empty
 * list or 0 instead of an error. toJson() turns the map back into a JSON object.
 */
#include "Google/GoogleObject.h"

#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Optional sign and ASCII digits, nothing else; nothing on overflow.
std::optional<qint64> parseDecimalInteger(const QString &text) {
    qsizetype position = 0;
    bool negative = false;
    if (position < text.size() && (text.at(position) == u'+' || text.at(position) == u'-')) {
        negative = text.at(position) == u'-';
        ++position;
    }
    // Refuses an empty text and a sign without digits.
    if (position == text.size())
        return std::nullopt;
    // Accumulate negatively so that the smallest value fits.
    qint64 value = 0;
    constexpr qint64 kMinimum = std::numeric_limits<qint64>::min();
    for (; position < text.size(); ++position) {
        const char16_t unit = text.at(position).unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        const int digit = unit - u'0';
        // Tests before multiplying, as signed overflow is undefined. At value -922337203685477580
        // the digit 8 still fits and gives the minimum; for 9 the bound is -922337203685477579, so
        // the text is refused.
        if (value < (kMinimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: 9223372036854775808 without a minus sign does
        // not fit.
        if (value == kMinimum)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

GoogleObject::GoogleObject(const QJsonObject &jsonObject) {
    values.reserve(jsonObject.size());
    for (auto it = jsonObject.begin(); it != jsonObject.end(); ++it)
        values.insert(it.key(), GoogleValue(it.value()));
}

const GoogleValue *GoogleObject::member(const QString &name) const {
    const auto it = values.constFind(name);
    return it == values.constEnd() ? nullptr : &it.value();
}

// Treats an empty text as absent; rawString() keeps the difference.
std::optional<QString> GoogleObject::string(const QString &name) const {
    std::optional<QString> value = rawString(name);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> GoogleObject::rawString(const QString &name) const {
    const GoogleValue *value = member(name);
    return value ? value->asString() : std::nullopt;
}

std::optional<bool> GoogleObject::boolean(const QString &name) const {
    const GoogleValue *value = member(name);
    return value ? value->asBool() : std::nullopt;
}

std::optional<GoogleObject> GoogleObject::object(const QString &name) const {
    const GoogleValue *value = member(name);
    if (const GoogleObject *object = value ? value->asObject() : nullptr)
        return *object;
    return std::nullopt;
}

QList<GoogleObject> GoogleObject::objects(const QString &name) const {
    QList<GoogleObject> result;
    const GoogleValue *value = member(name);
    const QList<GoogleValue> *array = value ? value->asArray() : nullptr;
    if (!array)
        return result;
    for (const GoogleValue &element : *array) {
        // Elements that are not objects are left out, so the result can be shorter than the array
        // and its positions can differ.
        if (const GoogleObject *object = element.asObject())
            result.append(*object);
    }
    return result;
}

// Accepts a number or a decimal text, the form in which Google's JSON carries 64-bit integers.
// Fractions are cut toward zero, so -2.7 gives -2. A result of 0 can also mean missing, unreadable
// or out of range.
qint64 GoogleObject::integer(const QString &name) const {
    const GoogleValue *value = member(name);
    if (!value)
        return 0;
    if (const std::optional<double> number = value->asNumber()) {
        if (!std::isfinite(*number))
            return 0;
        const double truncated = std::trunc(*number);
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        constexpr double kLimit = 9223372036854775808.0;
        // Converting a double outside the range to qint64 is undefined, so the test must come
        // before the cast.
        if (truncated < -kLimit || truncated >= kLimit)
            return 0;
        return qint64(truncated);
    }
    if (const std::optional<QString> text = value->asString())
        return parseDecimalInteger(*text).value_or(0);
    return 0;
}

QJsonObject GoogleObject::toJson() const {
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

// With equal sizes and unique names, finding each member of a in b is enough; b cannot hold an
// extra one.
bool operator==(const GoogleObject &a, const GoogleObject &b) {
    if (a.values.size() != b.values.size())
        return false;
    for (auto it = a.values.constBegin(); it != a.values.constEnd(); ++it) {
        const GoogleValue *other = b.member(it.key());
        if (!other || !(it.value() == *other))
            return false;
    }
    return true;
}

} // namespace orvane
