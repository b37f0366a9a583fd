/*
 * Looks the name up in the desktop's icon theme, takes fallback and size from the widget's style,
 * and renders for the widget's pixel ratio.
 */
#include "App/Widgets/DesktopIcon.h"

#include <QIcon>
#include <QWidget>

namespace orvane {

QPixmap desktopIcon(const QString &themeName, QStyle::StandardPixmap fallback, const QWidget &widget) {
    const QIcon icon = QIcon::fromTheme(themeName, widget.style()->standardIcon(fallback, nullptr, &widget));
    const int size = widget.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &widget);
    return icon.pixmap(QSize(size, size), widget.devicePixelRatioF());
}

} // namespace orvane
