#include "App/Widgets/ThemedLabel.h"

#include "App/Widgets/Symbol.h"

#include <QPainter>

namespace orvane {

ThemedLabel::ThemedLabel(Colour colour, const QString &text, QWidget *parent)
    : QLabel(text, parent), m_colour(std::move(colour)) {
    setTextFormat(Qt::PlainText);
}

void ThemedLabel::paintEvent(QPaintEvent *event) {
    const QColor colour = m_colour(appearanceOf(this));
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, colour);
        setPalette(colours);
    }
    QLabel::paintEvent(event);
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
