/*
 * Paints a date centred between two one-pixel rules. setDate() stores the text and the scaled
 * font, and sizeHint() and paintEvent() both measure with that same font, so the width asked of
 * the layout matches the width that is painted. The text comes from one fixed skeleton, which
 * prepareDayText() can load in the background beforehand.
 */
#include "App/Timeline/TimelineDayHeader.h"

#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "Platform/BackgroundWork.h"
#include "Platform/LocalizedDate.h"

#include <QPainter>

namespace orvane {

namespace {
constexpr int kRuleSpacing = 8;
const QString kDaySkeleton = QStringLiteral("EEEEMMMd");
} // namespace

TimelineDayHeader::TimelineDayHeader(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(systemFont(kBaseFontSize, QFont::Medium));
}

QString TimelineDayHeader::dayText(const QDate &date) {
    return localizedDate(date, kDaySkeleton);
}

// The locale is read in the capture, on the calling thread, so the job works with the default
// locale as it was at the time of the call.
void TimelineDayHeader::prepareDayText() {
    (void)inBackground([locale = QLocale()] { prepareLocalizedDate(kDaySkeleton, locale); });
}

void TimelineDayHeader::setDate(const QDate &date, double textScale) {
    m_text = dayText(date);
    setAccessibleName(m_text);
    setFont(systemFont(kBaseFontSize * textScale, QFont::Medium));
    updateGeometry();
    update();
}

QSize TimelineDayHeader::sizeHint() const {
    const QFontMetrics metrics(font());
    return {2 * kHorizontalPadding + metrics.horizontalAdvance(m_text) + 2 * kRuleSpacing,
            2 * kVerticalPadding + metrics.height()};
}

void TimelineDayHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    const QFontMetrics metrics(font());
    // The date keeps its whole width; the rules take what is left.
    const int textWidth = metrics.horizontalAdvance(m_text);
    const QRect inner = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    // With inner starting at 16 and 300 wide, a text 100 wide starts at 116. The left rule then
    // runs from 16 for 116 - 8 - 16 = 92 pixels, and the right one from 224 for 316 - 224 = 92. A
    // text wider than inner would make these widths negative, which the clamps below turn into no
    // rule.
    const int textLeft = inner.left() + (inner.width() - textWidth) / 2;
    const int ruleY = inner.top() + inner.height() / 2;
    const QColor rule = hierarchicalColor(Hierarchy::quaternary, appearance);
    painter.fillRect(QRect(inner.left(), ruleY, std::max(0, textLeft - kRuleSpacing - inner.left()), 1), rule);
    const int rightStart = textLeft + textWidth + kRuleSpacing;
    painter.fillRect(QRect(rightStart, ruleY, std::max(0, inner.right() + 1 - rightStart), 1), rule);
    painter.setFont(font());
    painter.setPen(hierarchicalColor(Hierarchy::secondary, appearance));
    painter.drawText(QRect(textLeft, inner.top(), textWidth, inner.height()), Qt::AlignCenter, m_text);
}

} // namespace orvane
