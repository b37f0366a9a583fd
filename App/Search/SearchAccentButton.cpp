/*
 * Sizes and paints a flat, rounded accent button, leaving clicks and keyboard handling to
 * QAbstractButton.
 */
#include "App/Search/SearchAccentButton.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Widgets/FocusFrame.h"

#include <QPainter>

namespace orvane {

namespace {

constexpr int kHorizontalPadding = 14;
constexpr int kVerticalPadding = 6;
constexpr double kCornerRadius = 6;

} // namespace

SearchAccentButton::SearchAccentButton(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize SearchAccentButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // The padding counts on both sides: text of 50 by 14 gives a button of 78 by 26.
    return {text.width() + 2 * kHorizontalPadding, text.height() + 2 * kVerticalPadding};
}

void SearchAccentButton::paintEvent(QPaintEvent *) {
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tokens.accent.resolved(this);
    // A press darkens the fill by dividing its brightness by 1.15. The fade to 40% applies to the
    // fill alone, so a disabled button's text keeps its full colour.
    if (isDown())
        fill = fill.darker(115);
    else if (!isEnabled())
        fill.setAlphaF(0.4f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.setPen(tokens.onAccent.resolved(this));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    // Painted last so that the fill does not cover it.
    paintFocusFrame(painter, *this);
}

} // namespace orvane
