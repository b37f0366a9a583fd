/*
 * Quotes and escapes one filter value: a"b becomes "a\"b".
 */
#include "Google/GoogleFilterValue.h"

namespace orvane {

QString quotedFilterValue(QString value) {
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'"', QStringLiteral("\\\""));
    return u'"' + value + u'"';
}

} // namespace orvane
