/*
 * Sizes and paints mention chips as inline objects of a text document. The document's layout asks
 * intrinsicSize how much room a chip needs and calls drawObject to paint it. Both rebuild the chip
 * from the character format, so the cell holds no chip data and one instance serves the whole
 * document.
 */
#include "App/Composer/ComposerMentionCell.h"

#include "App/Theme/AppThemeManager.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QWidget>

#include <cmath>

namespace orvane {

namespace {

constexpr qreal kHorizontalInset = 5;
constexpr qreal kVerticalPadding = 1;
constexpr qreal kCornerRadius = 4;
constexpr qreal kTintOpacity = 0.12;

} // namespace

ComposerMentionCell::ComposerMentionCell(QWidget &editor) : QObject(&editor), m_editor(&editor) {}

void ComposerMentionCell::install(QWidget &editor, QTextDocument &document) {
    // The editor becomes the handler's parent and so deletes it. The registration belongs to the
    // document's present layout object, so a document given another layout needs install again.
    document.documentLayout()->registerHandler(ComposerMentionAttachment::kObjectType, new ComposerMentionCell(editor));
}

QSizeF ComposerMentionCell::cellSize(const ComposerMentionAttachment &chip, const QFont &font) {
    const QFontMetricsF metrics(font);
    // Rounding comes before the padding: text 30.2 wide and 15.5 high gives 31 + 10 = 41 by 16 + 2
    // = 18.
    return {std::ceil(metrics.horizontalAdvance(chip.chipText())) + 2 * kHorizontalInset,
            std::ceil(metrics.height()) + 2 * kVerticalPadding};
}

QSizeF ComposerMentionCell::intrinsicSize(QTextDocument *, int, const QTextFormat &format) {
    const std::optional<ComposerMentionAttachment> chip = ComposerMentionAttachment::from(format);
    return chip ? cellSize(*chip, format.toCharFormat().font()) : QSizeF();
}

void ComposerMentionCell::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                     const QTextFormat &format) {
    const std::optional<ComposerMentionAttachment> chip = ComposerMentionAttachment::from(format);
    if (!chip)
        return;
    const QColor accent = AppThemeManager::shared().tokens().accent.resolved(m_editor.data());
    // A copy, because the text below still needs the opaque accent.
    QColor tint = accent;
    tint.setAlphaF(kTintOpacity);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    const QFont font = format.toCharFormat().font();
    painter->setFont(font);
    painter->setPen(accent);
    // The layout puts the line's baseline this far below the top of a middle-aligned object.
    const qreal baseline = rect.top() + (rect.height() - 1) / 2 + QFontMetricsF(font).xHeight() / 2;
    // Drawing at a point takes the baseline, not the text's top: with top 0, height 18 and
    // x-height 7 it is 8.5 + 3.5 = 12.
    painter->drawText(QPointF(rect.left() + kHorizontalInset, baseline), chip->chipText());
    painter->restore();
}

} // namespace orvane
