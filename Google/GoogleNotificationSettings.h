#pragma once

#include <QString>

#include <optional>

namespace orvane {

// The user's own notification and mute setting of one space, as Google sent them. The texts
// stay raw so that a value Google adds later is kept; the alert policy reads them as the
// enumerations below, where an unknown text never alerts.
struct GoogleNotificationSettings {
    enum class Level { unspecified, all, mainConversations, forYou, off };
    enum class Mute { unspecified, unmuted, muted };

    // Empty when the answer had no such text.
    QString notificationSetting;
    QString muteSetting;

    [[nodiscard]] static QString levelText(Level level);
    // The case whose text is exactly `text` (case-sensitive).
    [[nodiscard]] static std::optional<Level> levelFromText(const QString &text);
    [[nodiscard]] static QString muteText(Mute mute);
    [[nodiscard]] static std::optional<Mute> muteFromText(const QString &text);

    friend bool operator==(const GoogleNotificationSettings &a, const GoogleNotificationSettings &b);
};

} // namespace orvane
