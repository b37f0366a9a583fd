/*
 * Draws a card's shadow from images rendered once for a card size and pixel ratio. paint() takes
 * the whole image for a small card; for a larger one it cuts the shadow of a square of
 * m_slicedSide into a three by three grid and stretches the middle strips. Both ways go through
 * drawnFor(), which searches m_drawn and calls draw() on a miss. draw() sizes its image by
 * reach(), so the kept image covers the same area callers are told to repaint.
 */
#include "App/Widgets/CardShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr std::size_t kSizesKept = 8;

} // namespace

// A blur radius of 12 gives a side of 48, whose middle line lies 24, two radii, from either end.
// The minimum of 2 keeps the side usable when the radius is 0.
CardShadow::CardShadow(QColor colour, double blurRadius, QPointF offset)
    : m_colour(colour), m_blurRadius(blurRadius), m_offset(offset),
      m_slicedSide(std::max(2, int(std::ceil(4 * blurRadius)))) {}

void CardShadow::paint(QPainter &painter, const QRect &card) {
    if (card.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Too small in either direction, the card would make the unstretched end slices overlap, so
    // its shadow is drawn whole.
    if (card.width() < m_slicedSide || card.height() < m_slicedSide) {
        const Drawn &drawn = drawnFor(card.size(), ratio);
        painter.drawImage(card.topLeft() + drawn.origin, drawn.image);
        return;
    }
    const Drawn &slices = drawnFor(QSize(m_slicedSide, m_slicedSide), ratio);
    // Each axis in three: up to the middle of the small card, its middle line stretched over the
    // card's extra length, and the rest.
    const QPoint origin = slices.origin;
    // Back from device pixels to the card's units, in which the grid lines below are counted.
    const QSize extent = slices.image.deviceIndependentSize().toSize();
    const int middle = m_slicedSide / 2;
    // With radius 12 and offset (0, 4) the image spans -12 to 60 across and -8 to 64 down, so the
    // columns are cut at -12, 24, 25, 60 and the rows at -8, 24, 25, 64.
    const int columns[4] = {origin.x(), middle, middle + 1, origin.x() + extent.width()};
    const int rows[4] = {origin.y(), middle, middle + 1, origin.y() + extent.height()};
    const int extraWidth = card.width() - m_slicedSide;
    const int extraHeight = card.height() - m_slicedSide;
    painter.save();
    // Smooth scaling could blend neighbouring pixels into the one-unit line being stretched.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // The middle lies under the card.
            if (column == 1 && row == 1)
                continue;
            // The source rectangle is in the image's own pixels, hence the ratio; the target is in
            // the painter's units.
            const QRectF source(QPointF(columns[column] - origin.x(), rows[row] - origin.y()) * ratio,
                                QPointF(columns[column + 1] - origin.x(), rows[row + 1] - origin.y()) * ratio);
            // For a card 200 wide and a side of 48 the extra width is 152: the left slice stays at
            // -12 to 24, the middle one stretches from 24 to 177, and the right one moves to 177
            // to 212.
            const QPointF from(columns[column] + (column > 1 ? extraWidth : 0), rows[row] + (row > 1 ? extraHeight : 0));
            const QPointF to(columns[column + 1] + (column > 0 ? extraWidth : 0),
                             rows[row + 1] + (row > 0 ? extraHeight : 0));
            painter.drawImage(QRectF(card.topLeft() + from, card.topLeft() + to), slices.image, source);
        }
    }
    painter.restore();
}

// The reference points into m_drawn, so it holds only until the next call, which may erase or
// reallocate.
const CardShadow::Drawn &CardShadow::drawnFor(QSize size, qreal ratio) {
    const auto found = std::find_if(m_drawn.cbegin(), m_drawn.cend(),
                                    [&](const Drawn &drawn) { return drawn.size == size && drawn.ratio == ratio; });
    if (found != m_drawn.cend())
        return *found;
    // The entry added first goes first; finding an entry doesn't move it back in the line.
    if (m_drawn.size() == kSizesKept)
        m_drawn.erase(m_drawn.begin());
    m_drawn.push_back(draw(size, ratio));
    return m_drawn.back();
}

QRect CardShadow::reach(const QRect &card) const {
    const QRectF shadow = QRectF(card).translated(m_offset).adjusted(-m_blurRadius, -m_blurRadius, m_blurRadius,
                                                                        m_blurRadius);
    // The card is included because an offset larger than the blur can carry the shadow off part of
    // it. Fractional edges round outwards.
    return QRectF(card).united(shadow).toAlignedRect();
}

CardShadow::Drawn CardShadow::draw(QSize size, qreal ratio) const {
    // The effect itself blurs a stand-in for the card, so that the shadow is the one it draws.
    const QRectF card(QPointF(0, 0), QSizeF(size));
    QGraphicsScene scene;
    QGraphicsRectItem *standIn = scene.addRect(card, Qt::NoPen, QBrush(Qt::black));
    auto *effect = new QGraphicsDropShadowEffect;
    effect->setColor(m_colour);
    effect->setBlurRadius(m_blurRadius);
    effect->setOffset(m_offset);
    // The item takes ownership of the effect, and the scene owns the item, so both go when the
    // scene does.
    standIn->setGraphicsEffect(effect);
    const QRect bounds = reach(QRect(QPoint(0, 0), size));

    QImage image(QSize(int(std::ceil(bounds.width() * ratio)), int(std::ceil(bounds.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Brings the top left of the bounds, often negative, to the image's corner.
    painter.translate(-bounds.topLeft());
    scene.render(&painter, QRectF(bounds), QRectF(bounds));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(card, Qt::transparent);
    painter.end();
    return {size, ratio, image, bounds.topLeft()};
}

} // namespace orvane
