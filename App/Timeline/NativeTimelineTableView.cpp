/*
 * Fills the viewport with the canvas colour on each paint event before the base class handles it,
 * resolving the colour anew each time.
 */
#include "App/Timeline/NativeTimelineTableView.h"

#include "App/Theme/AppThemeManager.h"

#include <QPainter>

namespace orvane {

NativeTimelineTableView::NativeTimelineTableView(QWidget *parent) : NativeTableView(parent) {
    setAccessibleName(QStringLiteral("Conversation messages"));
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

bool NativeTimelineTableView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Paint) {
        // This painter must end with the block: a widget takes only one active painter at a time.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
    }
    return NativeTableView::viewportEvent(event);
}

} // namespace orvane
