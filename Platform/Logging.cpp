/*
 * Defines the log categories under one dotted prefix, so a single rule with a trailing wildcard
 * matches them all.
 */
#include "Platform/Logging.h"

namespace orvane {

Q_LOGGING_CATEGORY(lcGeneral, "com.tamsel.orvane")
Q_LOGGING_CATEGORY(lcRelay, "com.tamsel.orvane.relay")
Q_LOGGING_CATEGORY(lcRelayLatency, "com.tamsel.orvane.relay-latency")
Q_LOGGING_CATEGORY(lcNotifications, "com.tamsel.orvane.notifications")
Q_LOGGING_CATEGORY(lcUpdater, "com.tamsel.orvane.updater")

} // namespace orvane
