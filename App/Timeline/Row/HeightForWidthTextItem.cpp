#include "App/Timeline/Row/HeightForWidthTextItem.h"

#include <QWidget>

namespace orvane {

HeightForWidthTextItem::HeightForWidthTextItem(QWidget *text) : QWidgetItem(text) {
    Q_ASSERT(text->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored);
    Q_ASSERT(text->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag);
}

// An ordinary item of an Ignored width hints no width either.
QSize HeightForWidthTextItem::sizeHint() const { return {0, 0}; }

// As an ordinary item of an Ignored width: no width but the text's own minimum width.
QSize HeightForWidthTextItem::minimumSize() const {
    return isEmpty() ? QSize(0, 0) : QSize(widget()->minimumWidth(), 0);
}

// A text that grows both ways is as large as its maximum size lets it be, whatever its hints.
QSize HeightForWidthTextItem::maximumSize() const { return isEmpty() ? QSize(0, 0) : widget()->maximumSize(); }

QSize HeightForWidthTextItem::textMinimumSize() const { return QWidgetItem::minimumSize(); }

} // namespace orvane
