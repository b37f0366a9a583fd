/*
 * Paints avatars straight onto the caller's painter. Avatar::paint() chooses the form: a mosaic of
 * one is painted as that person, a larger one tile by tile, and the rest as a placeholder from the
 * shared pixmap cache with the photo on top. Tints come from the name through hue(), so equal
 * names get equal hues. Photos are drawn last, which leaves the placeholder or the tile's letter
 * visible until there is a photo to cover it.
 */
#include "App/Widgets/Avatar.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/AvatarPhoto.h"
#include "App/Widgets/Symbol.h"
#include "Platform/Text.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double kTileGap = 1;

QColor tint(const QString &name, double saturation, double brightness, double opacity = 1) {
    return QColor::fromHsvF(float(Avatar::hue(name)), float(saturation), float(brightness), float(opacity));
}

QString firstCharacter(const QString &text) {
    return text::prefixCharacters(text, 1);
}

QPainterPath circle(const QRectF &frame) {
    QPainterPath path;
    path.addEllipse(frame);
    return path;
}

void paintPlaceholder(QPainter &painter, const QRectF &frame, const Avatar &avatar, Appearance appearance) {
    const double size = avatar.size;
    // At size 32 a space gets corners of radius 8, while a person gets 16, half the side, which
    // turns the rounded square into a circle.
    const double radius = avatar.isSpace ? size * 0.25 : size * 0.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint(avatar.name, 0.2, 0.83, 0.28));
    painter.drawRoundedRect(frame, radius, radius);
    if (avatar.isSpace) {
        const double side = size * 0.44;
        const QRectF square(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
        Symbol::paint(painter, square, QStringLiteral("number"),
                      AppThemeManager::shared().tokens().accent.resolved(appearance), QFont::Medium);
        return;
    }
    const QString initials = Avatar::initials(avatar.name);
    if (initials.isEmpty())
        return;
    painter.setFont(systemFont(size * 0.34, QFont::DemiBold));
    // On a dark window the placeholder is dark too: the initials take a light shade of the tint.
    painter.setPen(appearance == Appearance::dark ? tint(avatar.name, 0.35, 0.88) : tint(avatar.name, 0.45, 0.5));
    painter.drawText(frame, Qt::AlignCenter, initials);
}

// The placeholder drawn once into an image and kept: antialiased shapes and text cost far more than
// one blit, and rows repaint the same avatars all the time. Drawn at whole device pixels, where
// the image lands unscaled.
void paintCachedPlaceholder(QPainter &painter, const QRectF &frame, const Avatar &avatar, Appearance appearance) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Rounded up so that a partial pixel at the edge is not cut off: 21 at ratio 1.25 is 26.25 and
    // takes 27.
    const int pixels = int(std::ceil(avatar.size * ratio));
    const QColor accent = AppThemeManager::shared().tokens().accent.resolved(appearance);
    // The key has to name whatever paintPlaceholder() draws from, or an avatar would get a picture
    // made for another size, ratio or appearance. The accent colours only a space's number sign,
    // so it stays out of the other keys. The name is filled in last: no arg() follows that could
    // take a "%2" inside it for a place to fill.
    const QString key = QStringLiteral("orvane-avatar:%1:%2:%3:%4:%5:%6")
                            .arg(avatar.size)
                            .arg(ratio)
                            .arg(int(avatar.isSpace))
                            .arg(int(appearance))
                            .arg(avatar.isSpace ? QString::number(quint64(accent.rgba64()), 16) : QString())
                            .arg(avatar.name);
    QPixmap image;
    if (!QPixmapCache::find(key, &image)) {
        image = QPixmap(pixels, pixels);
        // Set before painting starts, so that the drawing below can use logical coordinates.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter drawing(&image);
        drawing.setRenderHint(QPainter::Antialiasing);
        drawing.setRenderHint(QPainter::SmoothPixmapTransform);
        paintPlaceholder(drawing, QRectF(0, 0, avatar.size, avatar.size), avatar, appearance);
        // The painter has to let go of the pixmap before the cache takes its copy.
        drawing.end();
        QPixmapCache::insert(key, image);
    }
    const QTransform &transform = painter.deviceTransform();
    // Under scaling, rotation or shear a device offset is not a logical one, so the snapping below
    // would misplace the image; it is fitted to the frame instead.
    if (transform.type() > QTransform::TxTranslate) {
        painter.drawPixmap(frame, image, QRectF(image.rect()));
        return;
    }
    // Snap the corner to a device pixel so the image is copied, not resampled.
    const QPointF device = transform.map(frame.topLeft());
    // With a pure shift both units are equal: a corner that maps to (10.4, 20.6) snaps to (10,
    // 21), so the image moves by (-0.4, 0.4).
    const QPointF snapped(std::round(device.x()), std::round(device.y()));
    painter.drawPixmap(frame.topLeft() + (snapped - device), image);
}

void paintTile(QPainter &painter, const QRectF &tile, const ChatMember &participant, double avatarSize) {
    painter.save();
    // Intersecting keeps the round clip set by paint() in force; the restore() at the end lifts
    // this tile's clip before the next one.
    painter.setClipRect(tile, Qt::IntersectClip);
    painter.fillRect(tile, tint(participant.name, 0.2, 0.5));
    painter.setFont(systemFont(avatarSize * 0.23, QFont::Medium));
    painter.setPen(Qt::white);
    painter.drawText(tile, Qt::AlignCenter, firstCharacter(participant.name));
    if (participant.photoURL)
        AvatarPhoto{*participant.photoURL}.paint(painter, tile);
    painter.restore();
}

} // namespace

void Avatar::paint(QPainter &painter, const QPointF &origin, Appearance appearance) const {
    const QRectF frame(origin, QSizeF(size, size));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (showsMosaic() && participants.size() == 1) {
        const ChatMember &only = participants.first();
        // The copy is not a space, so the participant gets a circle with initials, and
        // showsMosaic() is false for it, which ends the recursion after one step.
        Avatar{only.name, size, false, only.photoURL, {}}.paint(painter, origin, appearance);
    } else if (showsMosaic()) {
        painter.setClipPath(circle(frame), Qt::IntersectClip);
        const QList<QRectF> tiles = participantGrid(size, participants.size());
        // The grid has at most four tiles and no more than there are participants, so both indexes
        // stay in range; of six participants the last two are left out.
        for (qsizetype index = 0; index < tiles.size(); ++index)
            paintTile(painter, tiles.at(index).translated(origin), participants.at(index), size);
    } else {
        paintCachedPlaceholder(painter, frame, *this, appearance);
        if (const std::optional<QUrl> url = shownPhotoURL()) {
            // Clipped only now, so that a space's placeholder keeps its corners while the photo is
            // cut to a circle.
            painter.setClipPath(circle(frame), Qt::IntersectClip);
            AvatarPhoto{*url}.paint(painter, frame);
        }
    }
    painter.restore();
}

QList<QRectF> Avatar::participantGrid(double size, qsizetype count) {
    // At size 33 each half is 16 and the second starts at 17, which leaves the gap of 1 between
    // them.
    const double half = (size - kTileGap) / 2;
    const double second = half + kTileGap;
    switch (count) {
    case 0:
        return {};
    case 1:
        return {QRectF(0, 0, size, size)};
    case 2:
        return {QRectF(0, 0, half, size), QRectF(second, 0, half, size)};
    case 3:
        return {QRectF(0, 0, half, half), QRectF(second, 0, half, half), QRectF(0, second, size, half)};
    default:
        return {QRectF(0, 0, half, half), QRectF(second, 0, half, half), QRectF(0, second, half, half),
                QRectF(second, second, half, half)};
    }
}

double Avatar::hue(const QString &name) {
    unsigned sum = 0;
    for (qsizetype index = 0; index < name.size(); ++index) {
        char32_t scalar = name.at(index).unicode();
        // A surrogate pair counts once, as the scalar it encodes; a lone surrogate is added with
        // its own value.
        if (QChar::isHighSurrogate(scalar) && index + 1 < name.size() && name.at(index + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(name.at(index), name.at(index + 1));
            ++index;
        }
        // Reducing at each step gives the same remainder as reducing at the end, and the sum
        // cannot overflow. "Al" is 65 + 108 = 173, which leaves 73 and a hue of 0.73; an empty
        // name gives 0.
        sum = (sum + scalar) % 100;
    }
    return sum / 100.0;
}

QString Avatar::initials(const QString &name) {
    QString letters;
    int words = 0;
    // Repeated spaces yield no empty words, so "ada  m lovelace" gives "am". A name without words
    // gives an empty string, and paintPlaceholder() then draws the shape alone.
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts)) {
        letters += firstCharacter(word);
        if (++words == 2)
            break;
    }
    return letters;
}

std::optional<QUrl> Avatar::shownPhotoURL() const {
    if (photoURL)
        return photoURL;
    // Only the first participant is asked: if it has no photo the result is empty, even when a
    // later one has one.
    if (!participants.isEmpty())
        return participants.first().photoURL;
    return std::nullopt;
}

} // namespace orvane
