#pragma once

#include <QPixmap>
#include <QString>
#include <QStyle>

class QWidget;

namespace orvane {

// A dialog's icon as the desktop's icon theme draws it (e.g. "dialog-warning"), at the size the
// style gives message icons; the style's own picture where the theme has none.
[[nodiscard]] QPixmap desktopIcon(const QString &themeName, QStyle::StandardPixmap fallback, const QWidget &widget);

} // namespace orvane
