#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace orvane {

// Ends interaction measurements when their result is drawn. Attached to the widget that draws the
// result (its host); when the host says a new interaction began (a new revision), the probe takes
// the latest tickets of the named actions, and the host's next paint ends them, in the same paint
// pass, right after the host's own paintEvent has returned. A hidden host ends nothing; its next
// paint while visible does. The probe draws nothing and takes no input.
//
// A host times an action to its next draw by starting it (InteractionMetrics::start), keeping its
// name in `names`, and calling update() with a revision unlike the last one, normally the last plus
// one.
class FirstDrawProbe final : public QObject {
    Q_OBJECT

public:
    // Watches `host`'s paint events; lives no longer than the host.
    explicit FirstDrawProbe(QWidget &host);

    // A new revision captures the latest tickets of `names` and, when there are any, asks the host
    // to repaint; the same revision with no names forgets them; otherwise nothing changes.
    void update(qint64 revision, const QStringList &names);

    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] const QHash<QString, quint64> &tickets() const { return m_tickets; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishTickets();

    QPointer<QWidget> m_host;
    qint64 m_revision = -1;
    QHash<QString, quint64> m_tickets;
};

} // namespace orvane
