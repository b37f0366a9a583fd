/*
 * Draws a push button entirely by itself: a rounded fill, a focus ring and a centred label.
 * Colours are looked up from the theme at each paint, so none are stored that could go stale.
 */
#include "App/Meetings/AccentButton.h"

#include "App/Meetings/SheetView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {
constexpr int kHorizontalPadding = 14;
constexpr int kHeight = 28;
constexpr qreal kRadius = 6;
// Shared by measuring and drawing so that the two agree; "&Open" is measured and drawn as "Open".
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
} // namespace

AccentButton::AccentButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setFont(systemFont(SheetView::kBodySize, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

QSize AccentButton::sizeHint() const {
    const QSize text = QFontMetrics(font()).size(kTextFlags, this->text());
    // A label 60 wide gives a button of 88 × 28.
    return {text.width() + 2 * kHorizontalPadding, kHeight};
}

void AccentButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    const Appearance appearance = appearanceOf(this);
    QColor fill = tokens.accent.resolved(appearance);
    QColor label = tokens.onAccent.resolved(appearance);
    if (!isEnabled()) {
        fill.setAlphaF(0.35f);
        label.setAlphaF(0.7f);
    } else if (isDown()) {
        // Divides the colour's brightness by 1.15, so a value of 230 becomes 200.
        fill = fill.darker(115);
    }
    // Leaves room for the focus ring: its pen of 2, centred 0.5 inside the edge, reaches inwards
    // to 1.5, just where the fill begins.
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    painter.fillPath(shape, fill);
    if (hasFocus()) {
        QColor ring = tokens.accent.resolved(appearance);
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius + 1, kRadius + 1);
    }
    painter.setPen(label);
    painter.setFont(font());
    painter.drawText(frame, kTextFlags, text());
}

} // namespace orvane
