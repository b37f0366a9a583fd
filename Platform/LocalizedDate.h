#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace orvane {

// A date in a locale's own words and order for the fields an ICU skeleton names, as the
// locale's best pattern for them arranges them: "EEEEMMMd" (the weekday in full, the abbreviated
// month and the day) reads "Monday, Jan 5" in English and "Montag, 5. Jan." in German. The C
// locale reads as American English.
[[nodiscard]] QString localizedDate(const QDate &date, const QString &skeleton, const QLocale &locale = QLocale());
// Loads what localizedDate() needs for `skeleton` in `locale`: the first date formatted otherwise
// waits milliseconds for the locale's data. Safe on any thread.
void prepareLocalizedDate(const QString &skeleton, const QLocale &locale = QLocale());

} // namespace orvane
