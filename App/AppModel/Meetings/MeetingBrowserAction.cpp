/*
 * Supplies the sentence shown when the browser refuses a saved meeting link.
 */
#include "App/AppModel/Meetings/MeetingBrowserAction.h"

namespace orvane {

QString MeetingBrowserAction::Failure::errorDescription() const {
    return QStringLiteral("The browser could not open. Your meeting link is still saved.");
}

} // namespace orvane
