/*
 * Draws a link on one line and answers tooltip requests from the same display role, so a link cut
 * short in the row can still be read whole. The row height comes from the font once, at
 * construction.
 */
#include "App/Meetings/RecentLinkDelegate.h"

#include "App/Meetings/SheetView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

namespace orvane {

namespace {
constexpr int kVerticalPadding = 3;
} // namespace

// Members are initialised in the order the class declares them, so m_font must stay declared
// before m_rowHeight, which measures it.
RecentLinkDelegate::RecentLinkDelegate(QObject *parent)
    : RowListDelegate(parent), m_font(systemFont(SheetView::kBodySize)),
      m_rowHeight(QFontMetrics(m_font).height() + 2 * kVerticalPadding) {}

int RecentLinkDelegate::rowHeight(int) const {
    return m_rowHeight;
}

void RecentLinkDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const QString link = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setFont(m_font);
    painter->setPen(AppThemeManager::shared().tokens().accent.resolved(appearanceOf(option.widget)));
    const QFontMetrics metrics(m_font);
    // Eliding in the middle keeps both the start and the end of a long link in view.
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(link, Qt::ElideMiddle, option.rect.width()));
    painter->restore();
}

bool RecentLinkDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &,
                                   const QModelIndex &index) {
    // The index is invalid where there is no row under the pointer; false reports the event as not
    // handled.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return false;
    // Always rich text, escaped, so that the link shows exactly as written.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(index.data(Qt::DisplayRole).toString()), view);
    return true;
}

} // namespace orvane
