/*
 * Lays out one or two fixed-size icon buttons and paints a rounded, outlined panel behind them.
 * Clicks are only passed on as signals, so the owner decides what they do. The owner also
 * positions the toolbar through `place`, which fits the margins to the height on offer.
 */
#include "App/Timeline/Row/MessageHoverToolbar.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace orvane {

namespace {

QToolButton *symbolButton(const QString &symbol, const QString &label, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(Symbol::icon(symbol, hierarchicalColor(Hierarchy::secondary, appearanceOf(parent))));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(MessageHoverToolbar::kButtonSide, MessageHoverToolbar::kButtonSide);
    button->setAccessibleName(label);
    return button;
}

} // namespace

MessageHoverToolbar::MessageHoverToolbar(bool offersReaction, QWidget *parent) : QWidget(parent) {
    setFont(systemFont(10));
    auto *stack = new QHBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(8);
    // Without this button m_reaction stays null, and so does what reactionButton() returns.
    if (offersReaction) {
        m_reaction = symbolButton(QStringLiteral("face.smiling"), QStringLiteral("Add reaction"), this);
        connect(m_reaction, &QToolButton::clicked, this, &MessageHoverToolbar::reactionRequested);
        stack->addWidget(m_reaction);
    }
    m_reply = symbolButton(QStringLiteral("bubble.right"), QStringLiteral("Reply in thread"), this);
    m_reply->setToolTip(QStringLiteral("Reply in thread"));
    connect(m_reply, &QToolButton::clicked, this, &MessageHoverToolbar::replyRequested);
    stack->addWidget(m_reply);
}

void MessageHoverToolbar::place(QPoint topRight, int maximumHeight) {
    // Each side gets half of what the button leaves free: a maximum of 26 gives (26 - 18) / 2 = 4,
    // and 32 or more gives the full 7.
    const int vertical = std::clamp((maximumHeight - kButtonSide) / 2, 0, kPadding);
    layout()->setContentsMargins(kPadding, vertical, kPadding, vertical);
    // Read after the margins are set, since the hint includes them.
    const QSize size = sizeHint();
    // The + 1 puts the last pixel column on topRight.x() itself: at x = 100 a width of 58 starts
    // at 43 and covers 43 to 100.
    setGeometry(topRight.x() + 1 - size.width(), topRight.y(), size.width(), size.height());
}

void MessageHoverToolbar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel, the one-pixel outline falls on whole pixels and is not cut off at the
    // widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, AppThemeManager::shared().tokens().canvas.resolved(this));
    painter.setPen(QPen(hierarchicalColor(Hierarchy::quaternary, appearanceOf(this)), 1));
    painter.drawPath(shape);
}

} // namespace orvane
