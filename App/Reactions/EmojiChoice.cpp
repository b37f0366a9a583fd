/*
 * Draws and operates one emoji button whose look rests on two separate states: the selected mark,
 * set from outside, and the hover wash, driven by pointer events. Entering and leaving go through
 * setHover(), which moves m_wash and asks for a repaint; paintEvent() then works everything out
 * from the current fields. Clicks and focus are only reported and never change the mark.
 */
#include "App/Reactions/EmojiChoice.h"

#include "App/Reactions/EmojiGlyphCache.h"
#include "App/Reactions/ReactionAccessibility.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/DesktopMotion.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace orvane {

namespace {

constexpr double kCornerRadius = 8;
constexpr double kEmojiSize = 24;
constexpr int kFadeMilliseconds = 80;
constexpr double kSelectedOpacity = 0.18;
constexpr double kHoverOpacity = 0.075;

QPainterPath cellShape(const QRectF &rect) {
    QPainterPath shape;
    shape.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    return shape;
}

} // namespace

EmojiChoice::EmojiChoice(ReactionEmoji emoji, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_emoji(std::move(emoji)), m_selected(selected) {
    // Comes first so that the factory is in place before an accessible interface for this cell can
    // be asked for.
    ReactionAccessibility::install();
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::StrongFocus);
    setFont(emojiFont(kEmojiSize));
    // Read from m_emoji, as the parameter has been moved from. setChoice() sets the same three
    // texts and has to stay in step.
    setText(m_emoji.symbol);
    setToolTip(m_emoji.name);
    setAccessibleName(QStringLiteral("React ") + m_emoji.symbol);
    setAttribute(Qt::WA_Hover);
}

void EmojiChoice::setChoice(ReactionEmoji emoji, bool selected) {
    if (emoji == m_emoji && selected == m_selected)
        return;
    if (emoji != m_emoji) {
        m_emoji = std::move(emoji);
        setText(m_emoji.symbol);
        setToolTip(m_emoji.name);
        setAccessibleName(QStringLiteral("React ") + m_emoji.symbol);
    }
    m_selected = selected;
    update();
}

QString EmojiChoice::accessibleValue() const {
    return m_selected ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

// Clicks count only inside the rounded shape that is painted: with a radius of 8, the point (2, 2)
// lies about 8.5 from the corner's centre (8, 8) and misses, while (3, 3) lies about 7.1 away and
// hits.
bool EmojiChoice::hitButton(const QPoint &position) const { return cellShape(rect()).contains(position); }

void EmojiChoice::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    QColor fill;
    if (m_selected) {
        fill = AppThemeManager::shared().tokens().accent.resolved(appearance);
        fill.setAlphaF(float(kSelectedOpacity));
    } else {
        fill = hierarchicalColor(Hierarchy::primary, appearance);
        // Scales the colour's own alpha: an opaque primary halfway through the fade gets 0.075 ×
        // 0.5 = 0.0375. At rest the result is zero and no fill is painted.
        fill.setAlphaF(float(fill.alphaF() * kHoverOpacity * m_wash));
    }
    const QRectF bounds = QRectF(rect());
    if (fill.alpha() > 0)
        painter.fillPath(cellShape(bounds), fill);
    if (hasFocus()) {
        QColor ring = AppThemeManager::shared().tokens().accent.resolved(appearance);
        painter.setPen(QPen(ring, 2));
        // Inset by half the pen's width of 2, so that the stroke is not cut off at the widget's
        // edge.
        painter.drawPath(cellShape(bounds.adjusted(1, 1, -1, -1)));
    }
    // Centred as one line: the kept image is placed the way drawing the text would place it.
    const double advance = EmojiGlyphCache::advance(m_emoji.symbol, font());
    // The glyph is drawn left-aligned, so the centring happens here: an advance of 30 in the
    // 36-wide cell starts at 3.
    const QRectF line((bounds.width() - advance) / 2, bounds.top(), advance, bounds.height());
    EmojiGlyphCache::draw(painter, line, m_emoji.symbol, font(), hierarchicalColor(Hierarchy::primary, appearance));
}

void EmojiChoice::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void EmojiChoice::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    setHover(false);
}

void EmojiChoice::setHover(bool hover) {
    if (m_hover == hover)
        return;
    m_hover = hover;
    // Has to be a double like m_wash: the animation interpolates only between two values of the
    // same type.
    const double target = hover ? 1 : 0;
    if (DesktopMotion::shared().reducesMotion()) {
        m_wash = target;
        update();
        return;
    }
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(kFadeMilliseconds);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_wash = value.toDouble();
            update();
        });
    }
    // Starts from the wash as it stands, so a pointer that leaves at 0.4 fades from 0.4 to 0
    // without a jump.
    m_fade->stop();
    m_fade->setStartValue(m_wash);
    m_fade->setEndValue(target);
    m_fade->start();
}

// An ignored key event goes on to the parent widget, whereas the base class would act on arrow
// keys itself. Other keys, such as Space for a click, keep the button's usual handling.
void EmojiChoice::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The picker's: it knows the grid.
        event->ignore();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void EmojiChoice::focusInEvent(QFocusEvent *event) {
    QAbstractButton::focusInEvent(event);
    Q_EMIT focusReceived();
}

} // namespace orvane
