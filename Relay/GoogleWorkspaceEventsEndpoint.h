#pragma once

#include <QString>

namespace orvane {

// Where the relay client reaches the Google Workspace Events API. The default is Google's own
// host; tests hand the client a local one.
struct GoogleWorkspaceEventsEndpoint {
    QString host = QStringLiteral("workspaceevents.googleapis.com");
};

} // namespace orvane
