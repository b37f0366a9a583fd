/*
 * Draws a fixed-size square button from a Look value, calling its colour functions on every paint,
 * so the setters only need to store a value and request a repaint.
 */
#include "App/Composer/ComposerSymbolButton.h"

#include "App/Widgets/Symbol.h"

#include <QPainter>

namespace orvane {

ComposerSymbolButton::ComposerSymbolButton(Look look, const QString &help, QWidget *parent)
    : QAbstractButton(parent), m_look(std::move(look)) {
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
}

void ComposerSymbolButton::setSymbol(const QString &symbol) {
    if (m_look.symbol == symbol)
        return;
    m_look.symbol = symbol;
    update();
}

void ComposerSymbolButton::setForeground(std::function<QColor(const QWidget &)> foreground) {
    m_look.foreground = std::move(foreground);
    update();
}

QSize ComposerSymbolButton::sizeHint() const {
    return {m_look.side, m_look.side};
}

void ComposerSymbolButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look.background) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.background(*this));
        painter.drawRoundedRect(QRectF(rect()), m_look.cornerRadius, m_look.cornerRadius);
    }
    const qreal size = m_look.symbolSize;
    // Centres the symbol: with a side of 24 and a size of 16 it starts (24 - 16) / 2 = 4 pixels
    // from the left and top.
    const QRectF symbolRect((width() - size) / 2, (height() - size) / 2, size, size);
    // The foreground is called unchecked, so a Look must carry one; only the background may be
    // left empty.
    Symbol::paint(painter, symbolRect, m_look.symbol, m_look.foreground(*this), m_look.weight);
}

} // namespace orvane
