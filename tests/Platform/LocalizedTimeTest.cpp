/*
 * Formats one fixed evening time first in eight locales with known results, then in each locale Qt
 * can list, where only the presence of hour and minute and the absence of seconds are checked.
 */
#include "Platform/LocalizedTime.h"

#include <gtest/gtest.h>

namespace {

// Hour, minute and second are chosen to be told apart in the output: 18 (or 6), 33 and 14 share no
// two-digit text, so a stray 14 can only come from the seconds.
const QTime kEvening(18, 33, 14, 250);

TEST(LocalizedTime, ShowsHoursAndMinutesInEachLocalesOwnForm) {
    struct Case {
        QLocale locale;
        const char16_t *expected;
    };
    const Case cases[] = {
        {QLocale::c(), u"18:33"},
        {QLocale(QStringLiteral("C.UTF-8")), u"18:33"},
        {QLocale(QLocale::English, QLocale::UnitedStates), u"6:33 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), u"18:33"},
        {QLocale(QLocale::German, QLocale::Germany), u"18:33"},
        {QLocale(QLocale::French, QLocale::France), u"18:33"},
        {QLocale(QLocale::Finnish, QLocale::Finland), u"18.33"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), u"오후 6:33"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(orvane::hoursAndMinutes(kEvening, c.locale), QString::fromUtf16(c.expected))
            << c.locale.name().toStdString() << " " << c.locale.timeFormat(QLocale::ShortFormat).toStdString();
    }
}

// Whatever the locale: its minutes are there, its seconds never.
TEST(LocalizedTime, NoLocaleShowsTheSeconds) {
    const QList<QLocale> every =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Guards against an empty or tiny list, with which the loop below would pass without checking
    // much.
    ASSERT_GT(every.size(), 100);
    for (const QLocale &locale : every) {
        const QString shown = orvane::hoursAndMinutes(kEvening, locale);
        // The numbers go through the locale too, so its own digits are matched; 18 serves 24-hour
        // forms and 6 serves 12-hour forms.
        EXPECT_TRUE(shown.contains(locale.toString(18)) || shown.contains(locale.toString(6)))
            << locale.name().toStdString() << " " << shown.toStdString();
        EXPECT_TRUE(shown.contains(locale.toString(33))) << locale.name().toStdString() << " " << shown.toStdString();
        EXPECT_FALSE(shown.contains(locale.toString(14))) << locale.name().toStdString() << " " << shown.toStdString();
    }
}

} // namespace
