#include "App/Widgets/FirstDrawProbe.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"

#include <QEvent>

namespace orvane {

FirstDrawProbe::FirstDrawProbe(QWidget &host) : QObject(&host), m_host(&host) {
    host.installEventFilter(this);
}

void FirstDrawProbe::update(qint64 revision, const QStringList &names) {
    if (revision != m_revision) {
        m_revision = revision;
        m_tickets = InteractionMetrics::openTickets(names);
        // Repainting a host with nothing to end would only cost time: the main window's probe
        // hosts the whole window.
        if (m_host && !m_tickets.isEmpty())
            m_host->update();
    } else if (names.isEmpty()) {
        m_tickets.clear();
    }
}

bool FirstDrawProbe::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_host || event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    // Let the host paint first, then end what it has just drawn; returning true keeps Qt from
    // painting it a second time.
    static_cast<QObject *>(m_host.data())->event(event);
    finishTickets();
    return true;
}

void FirstDrawProbe::finishTickets() {
    if (!m_host || !m_host->isVisible())
        return;
    for (auto ticket = m_tickets.cbegin(); ticket != m_tickets.cend(); ++ticket)
        InteractionMetrics::finish(ticket.key(), ticket.value());
}

} // namespace orvane
