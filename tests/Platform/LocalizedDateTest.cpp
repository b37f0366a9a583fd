/*
 * Formats one fixed date from the same skeleton in five locales and compares each result, as a
 * whole string, with the expected wording, order and punctuation.
 */
#include "Platform/LocalizedDate.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalizedDate, FollowsEachLocalesOwnWordsAndOrder) {
    struct Case {
        QLocale locale;
        const char16_t *expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), u"Monday, Jan 5"},
        {QLocale::c(), u"Monday, Jan 5"},
        {QLocale(QLocale::German, QLocale::Germany), u"Montag, 5. Jan."},
        {QLocale(QLocale::French, QLocale::France), u"lundi 5 janv."},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), u"Monday, 5 Jan"},
    };
    // 5 January 2026 is a Monday, and its one-digit day also shows that no zero is padded in.
    const QDate monday(2026, 1, 5);
    for (const Case &c : cases) {
        EXPECT_EQ(orvane::localizedDate(monday, QStringLiteral("EEEEMMMd"), c.locale), QString::fromUtf16(c.expected))
            << c.locale.name().toStdString();
    }
}

} // namespace
