#pragma once

#include "Platform/Timestamp.h"

#include <QDate>

namespace orvane::searchdates {

// What switching "After" on stores: the start of the local day of the moment seven days
// (604,800 seconds) before `now`.
[[nodiscard]] Timestamp afterStart(Timestamp now);
// What switching "Before" on stores: the start of the local day of the moment a day (86,400
// seconds) after `now`, that is the start of tomorrow.
[[nodiscard]] Timestamp beforeStart(Timestamp now);
// A day picked in a date field for a stored time: that day at the stored local time of day, as
// a picker of dates alone delivers it.
[[nodiscard]] Timestamp pickedDay(Timestamp stored, QDate day);

} // namespace orvane::searchdates
