/*
 * Draws a checkable text button by hand, from its checked, pressed and enabled states and the
 * current theme.
 */
#include "App/Search/SearchToggleButton.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Widgets/FocusFrame.h"

#include <QPainter>

namespace orvane {

namespace {

constexpr int kHorizontalPadding = 9;
constexpr int kVerticalPadding = 4;
constexpr double kCornerRadius = 5;
constexpr double kOffFill = 0.04;
constexpr double kDownFill = 0.12;
constexpr double kDisabledOpacity = 0.45;

} // namespace

SearchToggleButton::SearchToggleButton(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SearchToggleButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // Padding counts on both sides: text 40 wide and 16 high asks for 58 by 24.
    return {text.width() + 2 * kHorizontalPadding, text.height() + 2 * kVerticalPadding};
}

void SearchToggleButton::paintEvent(QPaintEvent *) {
    const Appearance appearance = appearanceOf(this);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    // Half a pixel in on each side, because a pen is centred on its path: at a width of 60 the
    // frame runs from 0.5 to 59.5, and its border of 1 covers 0 to 60 without being cut off.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor foreground;
    if (isChecked()) {
        QColor fill = tokens.accent.resolved(appearance);
        if (isDown())
            fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        foreground = tokens.onAccent.resolved(appearance);
    } else {
        QColor fill = hierarchicalColor(Hierarchy::primary, appearance);
        // Off, a press shows as a denser tint of the same colour; on, as a darker accent.
        fill.setAlphaF(isDown() ? kDownFill : kOffFill);
        painter.setPen(QPen(hierarchicalColor(Hierarchy::quaternary, appearance), 1));
        painter.setBrush(fill);
        foreground = hierarchicalColor(Hierarchy::primary, appearance);
    }
    painter.drawRoundedRect(frame, kCornerRadius, kCornerRadius);
    // Needed before the text, since the pen is still the border's, or none at all when checked.
    painter.setPen(foreground);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    paintFocusFrame(painter, *this);
}

} // namespace orvane
