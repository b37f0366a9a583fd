/*
 * Draws a text and a symbol in colours asked for at each paint, so neither keeps a colour that
 * could go stale. The label leaves drawing to QLabel while its text fits and draws a shortened
 * line itself when it does not.
 */
#include "App/Widgets/ThemedLabel.h"

#include "App/Widgets/Symbol.h"

#include <QPainter>

namespace orvane {

ThemedLabel::ThemedLabel(Colour colour, const QString &text, QWidget *parent)
    : QLabel(text, parent), m_colour(std::move(colour)) {
    setTextFormat(Qt::PlainText);
}

void ThemedLabel::setElided(bool elided) {
    m_elided = elided;
    updateGeometry();
    update();
}

QSize ThemedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // The narrowest an elided label may get is the ellipsis alone, which lets a layout squeeze it
    // below its text.
    if (m_elided)
        hint.setWidth(fontMetrics().horizontalAdvance(QChar(0x2026)) + contentsMargins().left() + contentsMargins().right());
    return hint;
}

void ThemedLabel::paintEvent(QPaintEvent *event) {
    const QColor colour = m_colour(appearanceOf(this));
    // Set only on a difference: a palette change asks for another repaint, so setting it every
    // time would repaint without end.
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, colour);
        setPalette(colours);
    }
    const QRect area = contentsRect();
    if (!m_elided || fontMetrics().horizontalAdvance(text()) <= area.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(colour);
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

ThemedSymbol::ThemedSymbol(QString name, int size, ThemedLabel::Colour colour, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_colour(std::move(colour)) {
    setFixedSize(size, size);
}

void ThemedSymbol::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    Symbol::paint(painter, QRectF(rect()), m_name, m_colour(appearanceOf(this)));
}

} // namespace orvane
