#pragma once

#include <QString>

namespace orvane {

// A value for a Chat API filter expression, between double quotes. Backslashes are doubled
// before double quotes are escaped, so the escaping backslashes stay single and no value can end
// its quotes early. Nothing else is escaped.
[[nodiscard]] QString quotedFilterValue(QString value);

} // namespace orvane
