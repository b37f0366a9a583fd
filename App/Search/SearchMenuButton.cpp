/*
 * Sizes and paints a button whose face is a symbol, the current text and a down chevron, with
 * click handling left to QAbstractButton. The size hints and the painting use the same paddings
 * and the same symbol side, one font line high, so the text gets the room that was reserved for
 * it. A layout may shrink the button from its full text down to the minimum hint, and painting
 * then elides the text to the width left.
 */
#include "App/Search/SearchMenuButton.h"

#include "App/Theme/HierarchicalStyle.h"
#include "App/Widgets/FocusFrame.h"
#include "App/Widgets/Symbol.h"

#include <QPainter>

namespace orvane {

namespace {

constexpr int kPadding = 8;
constexpr int kSpacing = 5;
constexpr int kChevron = 8;
constexpr int kVerticalPadding = 4;
constexpr double kCornerRadius = 5;

} // namespace

SearchMenuButton::SearchMenuButton(QString symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)) {
    setFocusPolicy(Qt::StrongFocus);
}

// With a font 16 pixels high, the width is 8 + 16 + 5 + text + 5 + 8 + 8, so the text plus 50, and
// the height is 24.
QSize SearchMenuButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int symbol = metrics.height();
    return {kPadding + symbol + kSpacing + metrics.horizontalAdvance(text()) + kSpacing + kChevron + kPadding,
            metrics.height() + 2 * kVerticalPadding};
}

// Measured with a short fixed word, not the current text, so a long choice doesn't force the row
// to stay wide.
QSize SearchMenuButton::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {kPadding + metrics.height() + kSpacing + metrics.horizontalAdvance(QStringLiteral("Any…")) + kSpacing +
                kChevron + kPadding,
            metrics.height() + 2 * kVerticalPadding};
}

void SearchMenuButton::paintEvent(QPaintEvent *) {
    const Appearance appearance = appearanceOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = hierarchicalColor(Hierarchy::quaternary, appearance);
    QColor fill = hierarchicalColor(Hierarchy::primary, appearance);
    fill.setAlphaF(isDown() ? 0.12f : 0.04f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it stays sharp and inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);

    const QColor foreground = hierarchicalColor(isEnabled() ? Hierarchy::primary : Hierarchy::tertiary, appearance);
    const int symbol = fontMetrics().height();
    const QRect content = rect().adjusted(kPadding, 0, -kPadding, 0);
    Symbol::paint(painter, QRectF(content.left(), (height() - symbol) / 2.0, symbol, symbol), m_symbol, foreground);
    const QRectF chevron(content.right() - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron);
    Symbol::paint(painter, chevron, QStringLiteral("chevron.down"), hierarchicalColor(Hierarchy::secondary, appearance));
    // Takes off what sizeHint adds around the text; change both together, or a text that should
    // fit is elided.
    const QRect label = content.adjusted(symbol + kSpacing, 0, -(kChevron + kSpacing), 0);
    painter.setPen(foreground);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
    paintFocusFrame(painter, *this);
}

} // namespace orvane
