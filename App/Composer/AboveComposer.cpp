/*
 * Keeps a floating widget positioned above an anchor inside its host. Showing it places it first,
 * and an event filter on the host places it again when the host moves or resizes while the content
 * is visible.
 */
#include "App/Composer/AboveComposer.h"

#include <QEvent>

namespace orvane {

AboveComposer::AboveComposer(QWidget &content, QWidget &host, std::function<QRect()> anchor, int maximumWidth)
    : QObject(&host), m_content(&content), m_host(host), m_anchor(std::move(anchor)), m_maximumWidth(maximumWidth) {
    content.setParent(host.parentWidget() ? host.parentWidget() : &host);
    content.hide();
    host.installEventFilter(this);
}

void AboveComposer::setShown(bool shown) {
    if (!m_content)
        return;
    if (shown) {
        place();
        m_content->show();
        m_content->raise();
    } else {
        m_content->hide();
    }
}

void AboveComposer::place() {
    if (!m_content)
        return;
    const QRect anchor = m_anchor();
    const QMargins margins = m_content->contentsMargins();
    const int width = std::min(m_maximumWidth, anchor.width()) + margins.left() + margins.right();
    const int height = m_content->sizeHint().height();
    const QPoint topLeft = m_host.mapTo(m_content->parentWidget(), anchor.topLeft());
    // With the anchor's top at 300, margins of 8 and a height of 100, the top is 300 - 6 + 8 - 100
    // = 202. The widget ends at 302, its drawn part at 294, 6 above the anchor.
    m_content->setGeometry(topLeft.x() - margins.left(), topLeft.y() - kGap + margins.bottom() - height, width,
                           height);
}

bool AboveComposer::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == &m_host && (type == QEvent::Move || type == QEvent::Resize) && m_content &&
        m_content->isVisible())
        place();
    return false;
}

} // namespace orvane
