/*
 * Draws the rows of a picker list from a SearchPickerModel, which it reads directly by row number
 * instead of through item roles. For each row it asks the model whether the row is highlighted,
 * whether it is the choice in force, and for its title. The model is held by reference and has to
 * outlive the delegate.
 */
#include "App/Search/SearchPickerDelegate.h"

#include "App/Search/SearchPickerModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvane {

namespace {

constexpr double kVerticalPadding = 5;
constexpr double kLeading = 26;
constexpr double kTrailing = 10;
constexpr double kCornerRadius = 5;

QFont rowFont() {
    return systemFont(12);
}

} // namespace

SearchPickerDelegate::SearchPickerDelegate(const SearchPickerModel &rows, QObject *parent)
    : RowListDelegate(parent), m_rows(rows) {}

// Zero means not measured yet. The row is ignored, as all rows share one font, and the first
// result is kept: a font 15.2 high gives 25.2 with its padding, rounded up to 26 so that no glyph
// is cut.
int SearchPickerDelegate::rowHeight(int) const {
    if (m_height == 0)
        m_height = int(std::ceil(QFontMetricsF(rowFont()).height() + 2 * kVerticalPadding));
    return m_height;
}

void SearchPickerDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    const int row = index.row();
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    const Appearance appearance = appearanceOf(option.widget);
    // Keeps the highlight 4 pixels off both edges of the list; the check mark and the title are
    // placed from this rectangle too.
    const QRectF rect = QRectF(option.rect).adjusted(4, 0, -4, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool highlighted = row == m_rows.highlighted();
    if (highlighted) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(tokens.selection.resolved(appearance));
        painter->drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    }
    const QColor text = tokens.primary.resolved(appearance);
    if (m_rows.isCurrent(row)) {
        // A check mark, drawn rather than taken from a font that may lack it.
        const double side = 8;
        // The mark starts (26 - 8) / 2 - 2 = 7 pixels in and ends at 15, clear of the title, which
        // starts at 26.
        const QPointF origin(rect.left() + (kLeading - side) / 2 - 2, rect.center().y() - side / 2);
        QPainterPath check;
        check.moveTo(origin + QPointF(0, side * 0.55));
        check.lineTo(origin + QPointF(side * 0.38, side));
        check.lineTo(origin + QPointF(side, 0));
        painter->setPen(QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(check);
    }
    painter->setFont(rowFont());
    painter->setPen(text);
    // The leading space is kept on rows without a check mark as well, so that the titles line up.
    const QRectF textRect = rect.adjusted(kLeading, 0, -kTrailing, 0);
    const QString title = QFontMetricsF(rowFont()).elidedText(m_rows.titleAt(row), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
    painter->restore();
}

} // namespace orvane
