#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

namespace orvane {

// The hours and minutes of `time` in the locale's own short form ("6:33 PM", "18:33"), never
// its seconds: the short time format of some locales carries them (C reads "18:33:14").
[[nodiscard]] QString hoursAndMinutes(const QTime &time, const QLocale &locale = QLocale());

} // namespace orvane
