/*
 * Draws a fading highlight behind a button by filtering the button's events. Enter and leave
 * events set the hover state, which moves m_opacity towards 1 or 0, by animation or at once; each
 * change asks the button to repaint, and the filter paints the highlight when that paint event
 * comes by.
 */
#include "App/Composer/ComposerControlHover.h"

#include "App/Theme/HierarchicalStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace orvane {

namespace {

constexpr int kEnterMilliseconds = 80;
constexpr int kLeaveMilliseconds = 60;
constexpr qreal kCornerRadius = 5;
constexpr qreal kFillOpacity = 0.065;

// The curve starts at (0, 0) by itself; the last point has to be (1, 1) for the easing to be
// complete.
QEasingCurve quickEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

// The button becomes the parent, so it deletes this object and the reference m_button stays valid
// as long as it is used.
ComposerControlHover::ComposerControlHover(QAbstractButton &button)
    : QObject(&button), m_button(button), m_animation(new QVariantAnimation(this)) {
    m_animation->setEasingCurve(quickEaseOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        m_button.update();
    });
    button.setAttribute(Qt::WA_Hover);
    button.installEventFilter(this);
}

ComposerControlHover *ComposerControlHover::attach(QAbstractButton &button) {
    return new ComposerControlHover(button);
}

bool ComposerControlHover::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
        setHovered(true);
        break;
    case QEvent::Leave:
        setHovered(false);
        break;
    case QEvent::EnabledChange:
        m_button.update();
        break;
    case QEvent::Paint:
        // A filter runs before the button's own handler, which is what puts the highlight
        // underneath the symbol. Returning false below then lets the button draw itself.
        paint();
        break;
    default:
        break;
    }
    return false;
}

void ComposerControlHover::setHovered(bool hovered) {
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    const double target = hovered ? 1.0 : 0.0;
    m_animation->stop();
    // The desktop's "no animations" stands in for reduced motion.
    if (!QApplication::isEffectEnabled(Qt::UI_General)) {
        m_opacity = target;
        m_button.update();
        return;
    }
    m_animation->setDuration(hovered ? kEnterMilliseconds : kLeaveMilliseconds);
    // Starts from the opacity reached so far, so that turning round midway does not jump: leaving
    // at 0.4 fades from 0.4 to 0.
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(target);
    m_animation->start();
}

void ComposerControlHover::paint() {
    // A disabled button shows no highlight, yet its hover state is kept, so it can reappear when
    // the button is enabled under the pointer.
    if (!m_button.isEnabled() || m_opacity <= 0)
        return;
    QPainter painter(&m_button);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = hierarchicalColor(Hierarchy::primary, appearanceOf(&m_button));
    fill.setAlphaF(float(kFillOpacity * m_opacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The button is 4 wider than its symbol on every side, so its whole area is the highlight.
    painter.drawRoundedRect(QRectF(m_button.rect()), kCornerRadius, kCornerRadius);
}

} // namespace orvane
