#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <vector>

class QPainter;

namespace orvane {

// The drop shadow of an opaque rectangular card, as a drop-shadow graphics effect would draw it
// under the card. The effect renders the card into a pixmap and blurs it at every paint of the
// card, so that each key typed into a card with a text field paid for a blur; this blurs once and
// draws the image it kept (one for every large card, one for each size of a small one).
class CardShadow final {
public:
    CardShadow(QColor colour, double blurRadius, QPointF offset);

    // Draws the shadow of a card at `card`; the card covers its own rectangle, which is left clear.
    void paint(QPainter &painter, const QRect &card);
    // What the card and its shadow cover: what to repaint when the card moves or changes size.
    [[nodiscard]] QRect reach(const QRect &card) const;

private:
    struct Drawn {
        QSize size;
        qreal ratio = 1;
        QImage image;
        // Where the image's top left corner lies from the card's.
        QPoint origin;
    };

    [[nodiscard]] const Drawn &drawnFor(QSize size, qreal ratio);
    [[nodiscard]] Drawn draw(QSize size, qreal ratio) const;

    QColor m_colour;
    double m_blurRadius;
    QPointF m_offset;
    // A card at least this wide and high has its shadow drawn in slices of the shadow of a card of
    // this size, its edges stretched: two blur radii from a corner the shadow is the same all along
    // an edge, so one small image draws every large card, and the blur runs once.
    int m_slicedSide;
    // The sizes drawn last: a card that follows its content takes a handful of heights.
    std::vector<Drawn> m_drawn;
};

} // namespace orvane
