#pragma once

#include "Platform/UserDefaults.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

// The user's settings on AppModel, declared once, in their order. Each entry makes an observed
// property like those of AppModelObservedState.h, read from the user defaults when the model is
// made and written under its key on every assignment, changed or not. Columns: name, Name, type,
// user-defaults key, default, the rule that turns a stored or assigned value into a usable one,
// and what runs after the key is written (`noHook` for nothing).
#define ORVANE_APP_MODEL_SETTINGS(X)                                                                           \
    X(sendOnReturn, SendOnReturn, bool, "sendOnReturn", false, asIs, noHook)                                   \
    X(textScale, TextScale, double, "textScale", 1.0, usableTextScale, noHook)                                 \
    X(keepInMenuBar, KeepInMenuBar, bool, "keepInMenuBar", false, asIs, noHook)                                \
    X(notificationsEnabled, NotificationsEnabled, bool, "notificationsEnabled", false, asIs, noHook)           \
    X(notificationPreviews, NotificationPreviews, bool, "notificationPreviews", false, asIs, noHook)           \
    X(appearance, Appearance, QString, "appearance", QStringLiteral("system"), asIs, noHook)                   \
    X(favorites, Favorites, QString, "favoriteSpaces", QString(), asIs, noHook)                                \
    X(unlistedCreated, UnlistedCreated, QString, "unlistedConversations", QString(), asIs, noHook)             \
    X(lightThemeID, LightThemeID, QString, "lightThemeID", QStringLiteral("graphite"), asIs, applyLightTheme)  \
    X(darkThemeID, DarkThemeID, QString, "darkThemeID", QStringLiteral("graphite"), asIs, applyDarkTheme)      \
    X(visibleSpaceLimit, VisibleSpaceLimit, qint64, "visibleSpaceLimit", 8, usableVisibleSpaceLimit, noHook)

// Reading and writing one setting by its type, and the rules of the settings column.
namespace orvane::settings {

[[nodiscard]] inline std::optional<bool> read(const UserDefaults &defaults, const QString &key, bool) {
    return defaults.boolValue(key);
}
[[nodiscard]] inline std::optional<double> read(const UserDefaults &defaults, const QString &key, double) {
    return defaults.doubleValue(key);
}
[[nodiscard]] inline std::optional<qint64> read(const UserDefaults &defaults, const QString &key, qint64) {
    return defaults.integerValue(key);
}
[[nodiscard]] inline std::optional<QString> read(const UserDefaults &defaults, const QString &key, const QString &) {
    return defaults.stringValue(key);
}

inline void write(UserDefaults &defaults, const QString &key, bool value) {
    defaults.setBool(key, value);
}
inline void write(UserDefaults &defaults, const QString &key, double value) {
    defaults.setDouble(key, value);
}
inline void write(UserDefaults &defaults, const QString &key, qint64 value) {
    defaults.setInteger(key, value);
}
inline void write(UserDefaults &defaults, const QString &key, const QString &value) {
    defaults.setString(key, value);
}

inline constexpr auto asIs = [](auto value) { return value; };

// A zero, negative or endless scale would draw nothing or overflow the layout: such a value means
// the default, and the rest is held to what the layout can show.
[[nodiscard]] inline double usableTextScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0)
        return 1.0;
    return std::clamp(scale, 0.5, 3.0);
}

// A negative count has no meaning for the sidebar: it means the default. Zero stays "all".
[[nodiscard]] inline qint64 usableVisibleSpaceLimit(qint64 limit) {
    return limit < 0 ? 8 : limit;
}

} // namespace orvane::settings
