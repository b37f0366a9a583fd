#include "App/AppModel/AppModel.h"

#include "Platform/Clock.h"
#include "Platform/Logging.h"

namespace orvane {

void AppModel::startLiveSync() {
    if (relayTask)
        relayTask->cancel();
    relayHealthy = false;
    relayInviteNotice.reset();
    relayStartedAt = m_environment.clock->wallNow();
    if (m_isDemo || !repository) {
        qCInfo(lcRelay, "live sync not started: demo=%s store=%s", m_isDemo ? "true" : "false",
               repository ? "true" : "false");
        return;
    }
    // The model has no relay client to start yet: live sync is unavailable, and says so.
    qCInfo(lcRelay, "live sync unavailable: %s", "no relay client in this build");
    setStatus(QStringLiteral("Live sync unavailable · selected conversation still refreshes"));
}

} // namespace orvane
