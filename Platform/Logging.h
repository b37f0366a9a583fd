#pragma once

#include <QLoggingCategory>

// The log categories of the application; filter them with QT_LOGGING_RULES.
namespace orvane {

// Everything without a category of its own.
Q_DECLARE_LOGGING_CATEGORY(lcGeneral)
Q_DECLARE_LOGGING_CATEGORY(lcRelay)
Q_DECLARE_LOGGING_CATEGORY(lcRelayLatency)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)

} // namespace orvane
