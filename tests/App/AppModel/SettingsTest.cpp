/*
 * Checks how AppModel's settings travel between the stored keys and the model's getters. One half
 * puts raw values in `defaults` and reads them through a newly made model; the other half calls
 * setters and looks at the key through storedSettings(). A value of the wrong type or out of range
 * must come out usable both ways. Setters write even when the value is unchanged, while change
 * signals follow real changes.
 */
#include "ModelTestSupport.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// Adds nothing to ModelTest but the suite's name; `defaults`, `themes`, makeModel() and
// storedSettings() come from the base.
class Settings : public ModelTest {};

} // namespace

TEST_F(Settings, WithoutStoredKeysEverySettingHasItsDefault) {
    auto model = makeModel();
    EXPECT_FALSE(model->sendOnReturn());
    EXPECT_EQ(model->textScale(), 1.0);
    EXPECT_FALSE(model->keepInMenuBar());
    EXPECT_FALSE(model->notificationsEnabled());
    EXPECT_FALSE(model->notificationPreviews());
    EXPECT_EQ(model->appearance(), "system");
    EXPECT_EQ(model->favorites(), "");
    EXPECT_EQ(model->unlistedCreated(), "");
    EXPECT_EQ(model->lightThemeID(), "graphite");
    EXPECT_EQ(model->darkThemeID(), "graphite");
    EXPECT_EQ(model->visibleSpaceLimit(), 8);
    // Reading writes nothing.
    EXPECT_FALSE(storedSettings()->value("sendOnReturn"));
}

// Only the type decides here: an unknown appearance, an unknown theme and a list with empty parts
// are texts, so they come back exactly as stored.
TEST_F(Settings, ReadsEachKeyAndTakesTheDefaultForAValueOfAnotherType) {
    defaults->setBool("sendOnReturn", true);
    defaults->setDouble("textScale", 1.25);
    defaults->setBool("keepInMenuBar", true);
    defaults->setBool("notificationsEnabled", true);
    defaults->setBool("notificationPreviews", true);
    defaults->setString("appearance", "sepia");
    defaults->setString("favoriteSpaces", "a||b|");
    defaults->setString("unlistedConversations", "z");
    defaults->setString("lightThemeID", "no-such-theme");
    // A number under a text key counts as no value, so the dark theme reads as "graphite", unlike
    // the unknown but textual light theme above.
    defaults->set("darkThemeID", QJsonValue(7));
    // Zero is a valid count and must not be taken for a missing key, which would read as 8.
    defaults->setInteger("visibleSpaceLimit", 0);

    auto model = makeModel();
    EXPECT_TRUE(model->sendOnReturn());
    EXPECT_EQ(model->textScale(), 1.25);
    EXPECT_TRUE(model->keepInMenuBar());
    EXPECT_TRUE(model->notificationsEnabled());
    EXPECT_TRUE(model->notificationPreviews());
    EXPECT_EQ(model->appearance(), "sepia");
    EXPECT_EQ(model->favorites(), "a||b|");
    EXPECT_EQ(model->unlistedCreated(), "z");
    EXPECT_EQ(model->lightThemeID(), "no-such-theme");
    EXPECT_EQ(model->darkThemeID(), "graphite");
    EXPECT_EQ(model->visibleSpaceLimit(), 0);

    // The second round swaps the types: text for a number, a number for text, and a fraction for a
    // whole count. A newly made model then reads the defaults.
    defaults->setString("textScale", "large");
    defaults->set("appearance", QJsonValue(42));
    defaults->setDouble("visibleSpaceLimit", 8.5);
    auto again = makeModel();
    EXPECT_EQ(again->textScale(), 1.0);
    EXPECT_EQ(again->appearance(), "system");
    EXPECT_EQ(again->visibleSpaceLimit(), 8);
}

// Scales at or below zero, or beyond what a layout can draw, and negative space counts break the
// views: they read, and are assigned, as usable values.
TEST_F(Settings, TextScaleAndVisibleSpaceLimitAreHeldToUsableValues) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero, negative and infinite scales fall back to 1.0, while other positive ones are clamped
    // to the range 0.5 to 3.0: 0.2 gives 0.5 and 10 gives 3.0. Both ends of the range are kept as
    // they are.
    const QList<std::pair<double, double>> scales{{0, 1.0},    {-2, 1.0},   {infinity, 1.0}, {0.2, 0.5},
                                                  {10, 3.0},   {0.5, 0.5},  {3.0, 3.0},      {1.25, 1.25}};
    for (const auto &[given, usable] : scales) {
        SCOPED_TRACE(given);
        // Infinity is tried only through the setter, since JSON has no number for it.
        if (std::isfinite(given)) {
            defaults->setDouble("textScale", given);
            EXPECT_EQ(makeModel()->textScale(), usable);
        }
        // For a finite scale the store still holds the raw value here. With 10 the model already
        // reads 3.0, and the assignment must still replace the stored 10 by 3.0.
        auto model = makeModel();
        model->setTextScale(given);
        EXPECT_EQ(model->textScale(), usable);
        EXPECT_EQ(storedSettings()->doubleValue("textScale"), usable);
    }

    // A negative count becomes the default 8 rather than the nearest valid count, 0.
    const QList<std::pair<qint64, qint64>> limits{{-1, 8}, {-100, 8}, {0, 0}, {20, 20}};
    for (const auto &[given, usable] : limits) {
        SCOPED_TRACE(given);
        defaults->setInteger("visibleSpaceLimit", given);
        EXPECT_EQ(makeModel()->visibleSpaceLimit(), usable);
        auto model = makeModel();
        model->setVisibleSpaceLimit(given);
        EXPECT_EQ(model->visibleSpaceLimit(), usable);
        EXPECT_EQ(storedSettings()->integerValue("visibleSpaceLimit"), usable);
    }
}

TEST_F(Settings, EveryAssignmentWritesItsKeyAndOnlyAChangeNotifies) {
    auto model = makeModel();
    auto sendOnReturnChanged = spy(*model, &AppModel::sendOnReturnChanged);
    // False is already the default, so no signal is sent, yet the key, absent until now, is
    // written.
    model->setSendOnReturn(false);
    EXPECT_EQ(sendOnReturnChanged->count(), 0);
    EXPECT_EQ(storedSettings()->boolValue("sendOnReturn"), false);

    model->setSendOnReturn(true);
    EXPECT_EQ(sendOnReturnChanged->count(), 1);
    EXPECT_EQ(storedSettings()->boolValue("sendOnReturn"), true);

    // A stored value the model could not use is replaced by the equal assignment.
    defaults->setString("appearance", "x");
    defaults->setDouble("textScale", -5);
    auto fresh = makeModel();
    auto textScaleChanged = spy(*fresh, &AppModel::textScaleChanged);
    // The model reads the stored -5 as 1.0, so this changes nothing and sends no signal, but the
    // key goes from -5 to 1.0.
    fresh->setTextScale(1.0);
    fresh->setAppearance(QStringLiteral("x"));
    EXPECT_EQ(textScaleChanged->count(), 0);
    EXPECT_EQ(storedSettings()->doubleValue("textScale"), 1.0);

    // These two settings are stored under keys that differ from their method names; renaming
    // either key would lose what is already stored.
    fresh->setFavorites(QStringLiteral("b|c"));
    fresh->setUnlistedCreated(QStringLiteral("z|y"));
    EXPECT_EQ(storedSettings()->stringValue("favoriteSpaces"), "b|c");
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), "z|y");
}

TEST_F(Settings, ThemeAssignmentsReachTheThemeManagerAfterTheWriteEvenWhenUnchanged) {
    auto model = makeModel();
    QStringList storedWhenCalled;
    // Runs on calls to the theme manager and samples the stored light theme at that moment, which
    // shows whether the write came first.
    themes.onCall = [&] { storedWhenCalled.append(storedSettings()->stringValue("lightThemeID").value_or("")); };
    model->setLightThemeID(QStringLiteral("no-such-theme"));
    model->setLightThemeID(QStringLiteral("no-such-theme"));
    model->setDarkThemeID(QStringLiteral("graphite"));

    // The repeated light theme is passed on again, and so is "graphite", which the dark theme
    // already had by default.
    EXPECT_EQ(themes.calls, (QStringList{"light:no-such-theme", "light:no-such-theme", "dark:graphite"}));
    // The first entry would be empty if the manager were called before the write. The third comes
    // from the dark theme's call, which samples the light key too.
    EXPECT_EQ(storedWhenCalled, (QStringList{"no-such-theme", "no-such-theme", "no-such-theme"}));
    EXPECT_EQ(storedWhenCalled, (QStringList{"no-such-theme", "no-such-theme", "no-such-theme"}));
    EXPECT_EQ(model->lightThemeID(), "no-such-theme");
    EXPECT_EQ(storedSettings()->stringValue("lightThemeID"), "no-such-theme");
    EXPECT_EQ(storedSettings()->stringValue("darkThemeID"), "graphite");
}
