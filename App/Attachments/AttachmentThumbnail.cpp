/*
 * Draws an attachment's picture, or the loading or failed look in its place, as a button that
 * reacts only once there is a picture. setThumbnail() turns the image and two flags into one look,
 * and that look decides the cursor, focus, accessible name, visible children and what paintEvent()
 * draws. The spinner and Retry are child widgets while symbol and captions are painted, so
 * placeChildren() and the paint methods must agree on the same measurements. The scaled picture is
 * cached between paints and dropped on a new image, look or size.
 */
#include "App/Attachments/AttachmentThumbnail.h"

#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/ActivityIndicator.h"
#include "App/Widgets/Symbol.h"
#include "App/Widgets/ThumbnailDecoder.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double kCornerRadius = 8;
constexpr double kSpacing = 6;
constexpr double kSymbolSize = 20;
constexpr double kCaptionSize = 10;
constexpr double kSpinnerSize = 16;

QPainterPath roundedArea(const QRectF &area) {
    QPainterPath path;
    path.addRoundedRect(area, kCornerRadius, kCornerRadius);
    return path;
}

QFont captionFont() {
    return systemFont(kCaptionSize);
}

} // namespace

AttachmentThumbnail::AttachmentThumbnail(QString name, QWidget *parent)
    : QAbstractButton(parent), m_name(std::move(name)), m_retry(new QPushButton(QStringLiteral("Retry"), this)),
      m_spinner(new ActivityIndicator(int(kSpinnerSize), this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumWidth(kMaximumWidth);
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::NoFocus);
    m_retry->setFont(systemFont(11));
    m_retry->setAccessibleName(QStringLiteral("Retry image ") + m_name);
    m_retry->hide();
    // Retry has a signal of its own, so pressing it does not count as a click on the picture.
    connect(m_retry, &QPushButton::clicked, this, &AttachmentThumbnail::retryRequested);
    m_spinner->hide();
}

void AttachmentThumbnail::setThumbnail(const PreviewImagePointer &image, bool loading, bool failed) {
    // The image outranks both flags, and loading outranks failed: an image passed with loading set
    // still shows as loaded.
    const Look look = image ? Look::loaded : loading ? Look::loading : failed ? Look::failed : Look::empty;
    if (look == m_look && image == m_image)
        return;
    m_look = look;
    m_image = image;
    // paintPicture() compares only sizes, so a new picture that fits to the same size would be
    // drawn from the old pixmap if it were kept.
    m_fitted = QPixmap();
    setCursor(look == Look::loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(look == Look::loaded ? Qt::TabFocus : Qt::NoFocus);
    setAccessibleName(look == Look::loaded    ? QStringLiteral("Expand image ") + m_name
                      : look == Look::loading ? QStringLiteral("Loading image…")
                      : look == Look::failed  ? QStringLiteral("Image unavailable")
                                              : QString());
    m_retry->setVisible(look == Look::failed);
    m_spinner->setVisible(look == Look::loading);
    placeChildren();
    update();
}

bool AttachmentThumbnail::hitButton(const QPoint &position) const {
    // The base class asks this before it takes a mouse press, so clicks do nothing until a picture
    // is loaded.
    return m_look == Look::loaded && rect().contains(position);
}

void AttachmentThumbnail::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    m_fitted = QPixmap();
    placeChildren();
}

// Symbol, caption and Retry form one column centred in the area; so do the spinner and its caption.
void AttachmentThumbnail::placeChildren() {
    m_retry->adjustSize();
    const double textHeight = QFontMetricsF(captionFont()).height();
    // With text 12 high, Retry 24 high and an area of 120, the column is 20 + 6 + 12 + 6 + 24 =
    // 68. It starts at (120 - 68) / 2 = 26, and Retry lands 44 further down, at 70.
    const double column = kSymbolSize + kSpacing + textHeight + kSpacing + m_retry->height();
    const double top = (height() - column) / 2 + kSymbolSize + kSpacing + textHeight + kSpacing;
    m_retry->move((width() - m_retry->width()) / 2, int(std::round(top)));
    const double loading = kSpinnerSize + kSpacing + textHeight;
    m_spinner->move((width() - m_spinner->width()) / 2, int(std::round((height() - loading) / 2)));
}

void AttachmentThumbnail::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const Appearance appearance = appearanceOf(this);
    QColor backing = hierarchicalColor(Hierarchy::quaternary, appearance);
    backing.setAlphaF(backing.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backing);
    painter.drawPath(roundedArea(area));
    switch (m_look) {
    case Look::loaded:
        paintPicture(painter, area);
        break;
    case Look::loading:
        paintLoading(painter, area);
        break;
    case Look::failed:
        paintFailure(painter, area);
        break;
    case Look::empty:
        break;
    }
}

void AttachmentThumbnail::paintPicture(QPainter &painter, const QRectF &area) {
    const QImage *picture = ThumbnailDecoder::imageOf(m_image);
    if (!picture || picture->isNull())
        return;
    // An 800 by 400 picture in an area of 280 by 160 becomes 280 by 140; a small picture is
    // enlarged in the same way. At a device ratio of 2 the pixmap is then 560 by 280 pixels.
    const QSizeF fitted = QSizeF(picture->size()).scaled(area.size(), Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    // A very long, thin picture can round to a height or width of 0, which would give an empty
    // pixmap, so each side is at least 1.
    const QSize pixels(std::max(1, int(std::round(fitted.width() * ratio))),
                       std::max(1, int(std::round(fitted.height() * ratio))));
    // The comparison is in device pixels, so a screen with another ratio also leads to a new,
    // sharp scaling.
    if (m_fitted.size() != pixels) {
        m_fitted = QPixmap::fromImage(picture->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // With the ratio set, the pixmap is drawn at its logical size and not enlarged by the
        // screen's factor.
        m_fitted.setDevicePixelRatio(ratio);
    }
    const QRectF target(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    painter.save();
    painter.setClipPath(roundedArea(area));
    painter.drawPixmap(target.topLeft(), m_fitted);
    painter.restore();
}

void AttachmentThumbnail::paintLoading(QPainter &painter, const QRectF &area) {
    const double textHeight = QFontMetricsF(captionFont()).height();
    painter.setFont(captionFont());
    painter.setPen(hierarchicalColor(Hierarchy::secondary, appearanceOf(this)));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge: a
    // spinner at 43 and 16 high has bottom 58, and the caption starts at 59 + 6 = 65.
    painter.drawText(QRectF(area.left(), m_spinner->geometry().bottom() + 1 + kSpacing, area.width(), textHeight),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Loading image…"));
}

void AttachmentThumbnail::paintFailure(QPainter &painter, const QRectF &area) {
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearanceOf(this));
    const double textHeight = QFontMetricsF(captionFont()).height();
    // The same sum as in placeChildren(), which positions Retry; if only one of them changes, the
    // caption and the button drift apart or overlap.
    const double column = kSymbolSize + kSpacing + textHeight + kSpacing + m_retry->height();
    const double top = area.center().y() - column / 2;
    Symbol::paint(painter, QRectF(area.center().x() - kSymbolSize / 2, top, kSymbolSize, kSymbolSize),
                  QStringLiteral("photo.badge.exclamationmark"), secondary);
    painter.setFont(captionFont());
    painter.setPen(secondary);
    painter.drawText(QRectF(area.left(), top + kSymbolSize + kSpacing, area.width(), textHeight),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Image unavailable"));
}

} // namespace orvane
