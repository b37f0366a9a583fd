/*
 * Shows one avatar at its own size and repaints it when its value changes or a photo it shows
 * arrives. The constructor subscribes to the installed source's signal, and photoLoaded() checks
 * the address against those on show before it asks for a repaint. The source is looked up only at
 * construction, so it has to be installed before the view is built for arrivals to reach it.
 */
#include "App/Widgets/AvatarView.h"

#include "App/Widgets/AvatarPhotoSource.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvane {

AvatarView::AvatarView(Avatar avatar, QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (AvatarPhotoSource *source = AvatarPhotoSource::installed())
        connect(source, &AvatarPhotoSource::photoLoaded, this, &AvatarView::photoLoaded);
    setAvatar(std::move(avatar));
}

void AvatarView::setAvatar(Avatar avatar) {
    if (avatar == m_avatar)
        return;
    // Compared before the move below, which replaces the old size.
    const bool resized = avatar.size != m_avatar.size;
    m_avatar = std::move(avatar);
    if (resized) {
        setFixedSize(sizeHint());
        updateGeometry();
    }
    update();
}

QSize AvatarView::sizeHint() const {
    // Rounded up so that a fractional size still fits: 30.5 gives a side of 31, and paintEvent()
    // leaves 0.25 on either side.
    const int side = int(std::ceil(m_avatar.size));
    return {side, side};
}

void AvatarView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPointF origin((width() - m_avatar.size) / 2, (height() - m_avatar.size) / 2);
    m_avatar.paint(painter, origin, appearanceOf(this));
}

void AvatarView::photoLoaded(const QUrl &url) {
    const bool shown = m_avatar.showsMosaic()
                           ? std::any_of(m_avatar.participants.begin(), m_avatar.participants.end(),
                                         [&url](const ChatMember &member) { return member.photoURL == url; })
                           : m_avatar.shownPhotoURL() == url;
    if (shown)
        update();
}

} // namespace orvane
