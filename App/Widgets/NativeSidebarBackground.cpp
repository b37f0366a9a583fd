/*
 * Fills the exposed area with the theme's surface colour. The widget is declared opaque, so Qt
 * doesn't clear behind it and paintEvent() has to cover the whole exposed rectangle.
 */
#include "App/Widgets/NativeSidebarBackground.h"

#include "App/Theme/AppThemeManager.h"

#include <QPainter>
#include <QPaintEvent>

namespace orvane {

NativeSidebarBackground::NativeSidebarBackground(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NativeSidebarBackground::paintEvent(QPaintEvent *event) {
    QPainter(this).fillRect(event->rect(), AppThemeManager::shared().tokens().surface.resolved(this));
}

} // namespace orvane
