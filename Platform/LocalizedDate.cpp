/*
 * Formats calendar dates with ICU and falls back to Qt's long format where ICU gives no usable
 * formatter. Both public functions take the lock and go through formatFor(), which builds a
 * formatter on the first request for a locale and skeleton and serves it from its cache
 * afterwards. The lock has to last until the text is formatted, because the cached formatter is
 * shared.
 */
#include "Platform/LocalizedDate.h"

#include <QHash>
#include <QDateTime>
#include <QMutex>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace orvane {

namespace {

icu::UnicodeString unicode(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()));
}

// Made once per locale and skeleton: finding the best pattern loads the locale's data. Callers
// hold the lock, as a format is not safe to share between threads.
QMutex mutex;

std::shared_ptr<icu::SimpleDateFormat> formatFor(const QString &localeName, const QString &skeleton) {
    static QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    const QString key = localeName + u'|' + skeleton;
    if (const auto found = formats.constFind(key); found != formats.constEnd())
        return *found;
    const icu::Locale locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    std::shared_ptr<icu::SimpleDateFormat> format;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(unicode(skeleton), status);
        if (U_SUCCESS(status))
            format = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
    }
    if (U_FAILURE(status))
        format.reset();
    // The date is formatted at noon UTC, so no time zone moves it to another day.
    if (format)
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    // A failure is cached as a null pointer, so that pair is not tried again and later calls go
    // straight to the fallback.
    formats.insert(key, format);
    return format;
}

QString localeName(const QLocale &locale) {
    return locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
}

} // namespace

void prepareLocalizedDate(const QString &skeleton, const QLocale &locale) {
    const QString name = localeName(locale);
    const QMutexLocker locker(&mutex);
    (void)formatFor(name, skeleton);
}

QString localizedDate(const QDate &date, const QString &skeleton, const QLocale &locale) {
    const QString name = localeName(locale);
    const QMutexLocker locker(&mutex);
    const std::shared_ptr<icu::SimpleDateFormat> format = formatFor(name, skeleton);
    // The fallback uses the caller's locale, not the en_US name that stands in for C.
    if (!format || !date.isValid())
        return locale.toString(date, QLocale::LongFormat);
    // UDate counts milliseconds since 1970 in UTC: 2 January 1970 gives 86,400,000 + 43,200,000 =
    // 129,600,000.
    const UDate noon = UDate(date.startOfDay(Qt::UTC).toMSecsSinceEpoch() + 12 * 3600 * 1000);
    icu::UnicodeString formatted;
    format->format(noon, formatted);
    // The length is passed because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

} // namespace orvane
