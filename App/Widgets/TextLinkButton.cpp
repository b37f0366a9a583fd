/*
 * Sizes and paints a button that is only its text. The size hint is the measured text grown by the
 * padding, and painting takes the same padding off again, so both must use the same font and text
 * flags or the text may no longer fit its box.
 */
#include "App/Widgets/TextLinkButton.h"

#include "App/Theme/HierarchicalStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace orvane {

TextLinkButton::TextLinkButton(const QString &text, QFont font, Colour colour, QMargins padding, QWidget *parent)
    : QAbstractButton(parent), m_colour(std::move(colour)), m_padding(padding) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const {
    const QSize text = QFontMetrics(font()).size(Qt::TextSingleLine | Qt::TextHideMnemonic, this->text());
    return text.grownBy(m_padding);
}

void TextLinkButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    painter.setPen(isEnabled() ? m_colour(appearance) : hierarchicalColor(Hierarchy::tertiary, appearance));
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(m_padding), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, text());
}

} // namespace orvane
