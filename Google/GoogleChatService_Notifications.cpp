// The user's notification settings of a conversation.

#include "Google/GoogleChatService.h"

namespace orvane {

// Reads the signed-in user's notification and mute settings for one space with a single GET, once
// the space name is validated. A setting absent from the answer comes back as an empty string, not
// as an error.
QCoro::Task<GoogleNotificationSettings> GoogleChatService::notificationSettings(QString spaceID, CancelToken token) {
    validateResourceName(spaceID, QStringLiteral("spaces/"));
    const QString path = QStringLiteral("/v1/users/me/") + spaceID + QStringLiteral("/spaceNotificationSetting");
    const GoogleObject setting = co_await request(path, "GET", {}, std::nullopt, m_endpoints.chatAPI, false, token);
    co_return GoogleNotificationSettings{
        setting.rawString(QStringLiteral("notificationSetting")).value_or(QString()),
        setting.rawString(QStringLiteral("muteSetting")).value_or(QString())};
}

} // namespace orvane
