/*
 * Translates the level and mute enumerations to Google's texts and back. Each enumeration has one
 * table, and the four public functions only pick the table for textOf() or caseOf() to search.
 */
#include "Google/GoogleNotificationSettings.h"

#include "Platform/Text.h"

#include <array>
#include <utility>

namespace orvane {

namespace {

// A new level needs a row here; without one levelText() gives an empty string and levelFromText()
// cannot return it.
constexpr std::array levels{
    std::pair{GoogleNotificationSettings::Level::unspecified, u"NOTIFICATION_SETTING_UNSPECIFIED"},
    std::pair{GoogleNotificationSettings::Level::all, u"ALL"},
    std::pair{GoogleNotificationSettings::Level::mainConversations, u"MAIN_CONVERSATIONS"},
    std::pair{GoogleNotificationSettings::Level::forYou, u"FOR_YOU"},
    std::pair{GoogleNotificationSettings::Level::off, u"OFF"},
};

constexpr std::array mutes{
    std::pair{GoogleNotificationSettings::Mute::unspecified, u"MUTE_SETTING_UNSPECIFIED"},
    std::pair{GoogleNotificationSettings::Mute::unmuted, u"UNMUTED"},
    std::pair{GoogleNotificationSettings::Mute::muted, u"MUTED"},
};

template <typename Table, typename Case>
QString textOf(const Table &table, Case value) {
    for (const auto &[entry, text] : table) {
        if (entry == value)
            return QString::fromUtf16(text);
    }
    return {};
}

// Compares exactly: "ALL" gives Level::all, while "all" and an empty text give nothing.
template <typename Case, typename Table>
std::optional<Case> caseOf(const Table &table, const QString &text) {
    for (const auto &[entry, entryText] : table) {
        if (text == QStringView(entryText))
            return entry;
    }
    return std::nullopt;
}

} // namespace

QString GoogleNotificationSettings::levelText(Level level) { return textOf(levels, level); }

std::optional<GoogleNotificationSettings::Level> GoogleNotificationSettings::levelFromText(const QString &text) {
    return caseOf<Level>(levels, text);
}

QString GoogleNotificationSettings::muteText(Mute mute) { return textOf(mutes, mute); }

std::optional<GoogleNotificationSettings::Mute> GoogleNotificationSettings::muteFromText(const QString &text) {
    return caseOf<Mute>(mutes, text);
}

// Compares the raw texts and not the cases they stand for, so two different unknown texts are
// unequal although both read as nothing.
bool operator==(const GoogleNotificationSettings &a, const GoogleNotificationSettings &b) {
    return text::canonicallyEqual(a.notificationSetting, b.notificationSetting)
        && text::canonicallyEqual(a.muteSetting, b.muteSetting);
}

} // namespace orvane
