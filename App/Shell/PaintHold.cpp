#include "App/Shell/PaintHold.h"

#include "Platform/Clock.h"

#include <utility>

namespace orvane {

PaintHold::PaintHold(QWidget &widget, Clock &clock, double boundSeconds, QObject *parent)
    : QObject(parent), m_widget(widget), m_clock(clock), m_boundSeconds(boundSeconds) {}

PaintHold::~PaintHold() {
    release();
}

void PaintHold::hold() {
    QWidget *window = m_widget.window();
    if (isHeld() || !window->updatesEnabled())
        return;
    m_window = window;
    window->setUpdatesEnabled(false);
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
    // every switch, and the first exception a process throws costs most of a frame. Enabling
    // updates again repaints the whole window.
    if (QWidget *window = std::exchange(m_window, nullptr))
        window->setUpdatesEnabled(true);
}

} // namespace orvane
