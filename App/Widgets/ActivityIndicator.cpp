/*
 * Draws a ring of fading spokes and moves the strongest one on by a step at each timer tick.
 * Showing the widget starts the timer and hiding it stops it; the step is kept, so the turn
 * resumes where it stopped.
 */
#include "App/Widgets/ActivityIndicator.h"

#include "App/Theme/HierarchicalStyle.h"

#include <QPainter>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kSpokes = 12;
// In milliseconds, so a full turn takes 12 × 80 = 960 ms.
constexpr int kInterval = 80;

} // namespace

ActivityIndicator::ActivityIndicator(int size, QWidget *parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void ActivityIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivityIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearanceOf(this));
    const double radius = width() / 2.0;
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        QColor colour = secondary;
        // Steps since this spoke led. At step 2, spoke 2 has age 0 and keeps its alpha, spoke 1
        // keeps about 0.93 of it and spoke 3, aged 11, about 0.27. Adding kSpokes avoids a
        // negative remainder.
        const int age = (m_step - spoke + kSpokes) % kSpokes;
        colour.setAlphaF(colour.alphaF() * float(1.0 - 0.8 * age / double(kSpokes)));
        painter.setPen(QPen(colour, std::max(1.4, radius / 5), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.95));
        painter.rotate(360.0 / kSpokes);
    }
}

} // namespace orvane
