/*
 * Turns Qt's network information into pathUpdated signals. start() loads a backend, subscribes to
 * its changes and reports the present state; states pass through statusFor and leave through
 * reportLater.
 */
#include "Platform/Reachability.h"

#include "Platform/Logging.h"

#include <QMetaObject>

namespace orvane {

Reachability::Reachability(QObject *parent) : QObject(parent) {}

void Reachability::start() {
    if (m_started)
        return;
    m_started = true;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        qCInfo(lcGeneral) << "No network information backend; the network counts as reachable";
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information) {
        reportLater(Status::satisfied);
        return;
    }
    // Subscribed before the present state is read, so that no change is missed in between.
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) { reportLater(statusFor(reachability)); });
    reportLater(statusFor(information->reachability()));
}

Reachability::Status Reachability::statusFor(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Unknown:
        return Status::satisfied;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Disconnected:
        return Status::unsatisfied;
    }
    // Reached only by a value outside the cases above, which counts as reachable, like Unknown.
    return Status::satisfied;
}

// The queued call is bound to this object, so a report still waiting when the object is destroyed
// is dropped.
void Reachability::reportLater(Status status) {
    QMetaObject::invokeMethod(
        this, [this, status] { Q_EMIT pathUpdated(status); }, Qt::QueuedConnection);
}

} // namespace orvane
