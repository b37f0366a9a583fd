#pragma once

#include "Platform/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace orvane {

class Clock;

// Holds the painting of a widget's window so that what changes meanwhile reaches the screen in
// one paint: from hold() until release(), and never longer than the bound, after which the window
// paints whatever it has. Widgets go on marking what they need repainted; only the window's
// request to paint waits. (Disabling updates instead would walk every widget of the window twice,
// and repaint all of it after.)
class PaintHold final : public QObject {
    Q_OBJECT

public:
    PaintHold(QWidget &widget, Clock &clock, double boundSeconds, QObject *parent = nullptr);
    ~PaintHold() override;

    // Holding again while held keeps the first bound.
    void hold();
    void release();
    [[nodiscard]] bool isHeld() const { return m_window != nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_widget;
    Clock &m_clock;
    const double m_boundSeconds;
    // The window held, while held.
    QPointer<QWidget> m_window;
    // The window asked to paint while held: it asks only once until it has painted.
    bool m_paintWaits = false;
    TaskHandle m_bound;
};

} // namespace orvane
