#include "App/Shell/PaintHold.h"

#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace orvane {

PaintHold::PaintHold(QWidget &widget, Clock &clock, double boundSeconds, QObject *parent)
    : QObject(parent), m_widget(widget), m_clock(clock), m_boundSeconds(boundSeconds) {}

PaintHold::~PaintHold() {
    release();
}

void PaintHold::hold() {
    QWidget *window = m_widget.window();
    if (isHeld())
        return;
    m_window = window;
    m_paintWaits = false;
    window->installEventFilter(this);
    QPointer<PaintHold> self(this);
    Clock *clock = &m_clock;
    const double bound = m_boundSeconds;
    // Replacing the bound of an earlier hold cancels it, should it still be running.
    m_bound = TaskHandle::start([self, clock, bound](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(bound, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (self && !token.isCancelled())
            self->release();
    });
}

void PaintHold::release() {
    // The bound is left to run out, finding nothing held: cancelled, its sleep would throw on
    // every switch, and the first exception a process throws costs most of a frame.
    QWidget *window = std::exchange(m_window, nullptr);
    if (!window)
        return;
    window->removeEventFilter(this);
    // Posted as the window posts its own, so that what is already queued comes before the paint.
    if (std::exchange(m_paintWaits, false))
        QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool PaintHold::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
        m_paintWaits = true;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvane
