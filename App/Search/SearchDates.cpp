/*
 * Computes the local-time boundaries and picked days used by the search's date filters.
 */
#include "App/Search/SearchDates.h"

namespace orvane::searchdates {

namespace {

Timestamp startOfLocalDay(Timestamp moment) {
    // startOfDay gives the day's first valid moment, which is not midnight where a clock change
    // skips it.
    return Timestamp::fromDateTime(moment.toDateTime().toLocalTime().date().startOfDay());
}

} // namespace

Timestamp afterStart(Timestamp now) {
    return startOfLocalDay(now.addingSeconds(-604'800));
}

Timestamp beforeStart(Timestamp now) {
    return startOfLocalDay(now.addingSeconds(86'400));
}

Timestamp pickedDay(Timestamp stored, QDate day) {
    const QDateTime storedLocal = stored.toDateTime().toLocalTime();
    if (storedLocal.date() == day)
        return stored;
    // A stored 5 March 14:30 with 8 March picked becomes 8 March 14:30.
    return Timestamp::fromDateTime(QDateTime(day, storedLocal.time()));
}

} // namespace orvane::searchdates
