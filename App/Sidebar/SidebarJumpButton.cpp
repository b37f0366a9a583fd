/*
 * Draws a rounded plate with a magnifier, a label and a shortcut hint as one clickable button. The
 * hint is a child widget that resizeEvent() places at the right, and paintEvent() draws the rest
 * by hand, leaving the child's width free.
 */
#include "App/Sidebar/SidebarJumpButton.h"

#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/ThemeTokens.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/ShortcutLabel.h"
#include "App/Widgets/Symbol.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {

constexpr double kPadding = 10;
constexpr double kVerticalPadding = 7;
constexpr double kSpacing = 7;
constexpr double kSymbolSize = 11;
constexpr double kPlateOpacity = 0.045;
constexpr double kCornerRadius = 7;

// Used for both measuring and drawing, so the height from sizeHint() fits the painted text.
QFont labelFont() {
    return systemFont(12);
}

} // namespace

SidebarJumpButton::SidebarJumpButton(QWidget *parent) : QAbstractButton(parent) {
    setText(tr("Jump to…"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_shortcut = new ShortcutLabel(QStringLiteral("⌘ K"), this);
}

QSize SidebarJumpButton::sizeHint() const {
    // The taller of label and shortcut decides: heights of 15 and 17 give 17 + 2 * 7 = 31.
    // Rounding up keeps a fractional height from being cut.
    const double height =
        std::max(QFontMetricsF(labelFont()).height(), double(m_shortcut->sizeHint().height())) + 2 * kVerticalPadding;
    return {200, int(std::ceil(height))};
}

void SidebarJumpButton::resizeEvent(QResizeEvent *) {
    const QSize size = m_shortcut->sizeHint();
    // At a width of 200, a shortcut 30 wide starts at 200 - 10 - 30 = 160.
    m_shortcut->setGeometry(int(width() - kPadding - size.width()), (height() - size.height()) / 2, size.width(),
                            size.height());
}

void SidebarJumpButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    QColor plate = AppThemeManager::shared().tokens().primary.resolved(appearance);
    // Holding the button down doubles the plate's opacity, from 0.045 to 0.09.
    plate.setAlphaF(float(kPlateOpacity * (isDown() ? 2 : 1)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);

    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
    const QRectF content = QRectF(rect()).adjusted(kPadding, kVerticalPadding, -kPadding, -kVerticalPadding);
    Symbol::paint(painter, QRectF(content.left(), content.center().y() - kSymbolSize / 2, kSymbolSize, kSymbolSize),
                  QStringLiteral("magnifyingglass"), secondary);
    painter.setFont(labelFont());
    painter.setPen(secondary);
    // The text starts 10 + 11 + 7 = 28 from the left edge, after the symbol and its gap, and its
    // box ends 7 before the shortcut.
    painter.drawText(content.adjusted(kSymbolSize + kSpacing, 0, -(m_shortcut->width() + kSpacing), 0),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace orvane
