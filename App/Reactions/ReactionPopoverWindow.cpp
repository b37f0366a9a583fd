/*
 * Shows a content widget in a frameless window below its anchor, with an arrow pointing at the
 * anchor's middle. Placement works out the window's x and the arrow's x together, and shape()
 * turns them into the one outline used for both painting and the mask. Any resize while visible
 * places the window again. It does not close itself: hover, Escape, outside presses and loss of
 * the active state leave as signals, and the owner decides. Key and mouse events come from an
 * application-wide filter that is installed only while the window is shown.
 */
#include "App/Reactions/ReactionPopoverWindow.h"

#include "App/Theme/AppThemeManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kGap = 2;
constexpr double kBorderOpacity = 0.12;
constexpr double kBorderWidth = 0.5;

} // namespace

ReactionPopoverWindow::ReactionPopoverWindow(QWidget *anchor)
    // A tool tip's kind of window: no frame, no focus, no pointer grab, gone with its anchor.
    : QWidget(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_anchor(anchor) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // The window's light or dark palette, which a window of its own would not inherit.
    setAttribute(Qt::WA_WindowPropagation);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, kArrowHeight, 0, 0);
    // Holds the window at the layout's size hint, so content that grows later resizes the window,
    // and resizeEvent then centres it again.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            Q_EMIT dismissRequested();
    });
}

ReactionPopoverWindow::~ReactionPopoverWindow() { qApp->removeEventFilter(this); }

void ReactionPopoverWindow::setContent(QWidget *content) {
    // Deleting the old widget also takes it out of the layout. The new content must therefore be a
    // different widget from the current one.
    delete m_content;
    m_content = content;
    layout()->addWidget(content);
    adjustSize();
    // A hidden window is not moved here, and showEvent does not place it either, so
    // placeUnderAnchor has to run before it is shown.
    if (isVisible())
        placeUnderAnchor();
}

void ReactionPopoverWindow::placeUnderAnchor() {
    if (!m_anchor)
        return;
    // On a visible window this may resize it and re-enter through resizeEvent. The nested call
    // finds the size already settled, so the recursion ends.
    adjustSize();
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const int middle = anchor.center().x();
    int x = middle - width() / 2;
    if (const QScreen *screen = m_anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
        // requires. A window wider than the screen starts at the left edge.
        x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - width()));
    }
    const double inset = kCornerRadius + kArrowHalfWidth;
    // The arrow stays clear of the rounded corners, at least 12 + 9 = 21 from either side. With a
    // 200 wide window, a screen starting at 0 and an anchor middle at 10, x goes from -90 to 0 and
    // the arrow from 10 to 21.
    m_arrowX = std::clamp(double(middle - x), inset, std::max(inset, width() - inset));
    move(x, anchor.bottom() + 1 + kGap);
    updateMask();
    update();
}

void ReactionPopoverWindow::updateMask() {
    // Without a compositor the transparent corners would show black: the mask cuts them away.
    setMask(QRegion(shape().toFillPolygon().toPolygon(), Qt::WindingFill));
}

QRectF ReactionPopoverWindow::bodyRect() const {
    return QRectF(rect()).adjusted(kBorderWidth, kArrowHeight, -kBorderWidth, -kBorderWidth);
}

QPainterPath ReactionPopoverWindow::shape() const {
    QPainterPath body;
    body.addRoundedRect(bodyRect(), kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    // One pixel inside the body, so that the triangle overlaps it and united() yields a single
    // outline with no border line across the arrow's base.
    const double base = bodyRect().top() + 1;
    arrow.moveTo(m_arrowX - kArrowHalfWidth, base);
    arrow.lineTo(m_arrowX, kBorderWidth);
    arrow.lineTo(m_arrowX + kArrowHalfWidth, base);
    arrow.closeSubpath();
    return body.united(arrow);
}

void ReactionPopoverWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    const QPainterPath outline = shape();
    painter.fillPath(outline, tokens.surface.resolved(this));
    QColor border = tokens.primary.resolved(this);
    border.setAlphaF(float(kBorderOpacity));
    painter.setPen(QPen(border, kBorderWidth));
    painter.drawPath(outline);
}

void ReactionPopoverWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (isVisible())
        placeUnderAnchor();
}

void ReactionPopoverWindow::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    Q_EMIT hoverChanged(true);
}

void ReactionPopoverWindow::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    Q_EMIT hoverChanged(false);
}

void ReactionPopoverWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Again now that the native window exists.
    updateMask();
    // Installing a filter that is already there only moves it to the front, so repeated shows do
    // not deliver events twice.
    qApp->installEventFilter(this);
}

void ReactionPopoverWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    qApp->removeEventFilter(this);
}

bool ReactionPopoverWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape is consumed, so nothing else in the application reacts to it, whereas mouse
        // presses below go on to their target.
        Q_EMIT dismissRequested();
        return true;
    }
    // A press also passes through the native window object, which is not a widget, and is not
    // judged there. Presses on the anchor count as inside, leaving them to the anchor.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const bool inside = frameGeometry().contains(at)
                            || (m_anchor && QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()).contains(at));
        if (!inside)
            Q_EMIT dismissRequested();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvane
