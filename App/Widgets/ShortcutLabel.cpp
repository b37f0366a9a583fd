/*
 * Shows shortcut text on a rounded plate, either as a widget or painted straight into a row by the
 * static functions. Both ways share plateSize() for measuring and paint() for drawing, so they
 * look alike. The text passes through desktopShortcutText() in setText() and again in those two
 * functions, which therefore relies on converted text coming out unchanged.
 */
#include "App/Widgets/ShortcutLabel.h"

#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/DesktopShortcutText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {

constexpr double kHorizontalPadding = 5;
constexpr double kVerticalPadding = 3;
constexpr double kCornerRadius = 4;
constexpr double kPlateOpacity = 0.4;

QFont labelFont() {
    return monospacedSystemFont(10, QFont::Medium);
}

} // namespace

ShortcutLabel::ShortcutLabel(const QString &text, QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setText(text);
}

void ShortcutLabel::setText(const QString &text) {
    const QString shown = desktopShortcutText(text);
    // The comparison is made on the converted text, so two spellings that read the same here cause
    // no new layout.
    if (shown == m_text)
        return;
    m_text = shown;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

QSizeF ShortcutLabel::plateSize(const QString &text) {
    const QFontMetricsF metrics(labelFont());
    return {metrics.horizontalAdvance(desktopShortcutText(text)) + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

void ShortcutLabel::paint(QPainter &painter, const QRectF &rect, const QString &text, Appearance appearance) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = hierarchicalColor(Hierarchy::quaternary, appearance);
    // The plate colour keeps its own alpha and is thinned further: an alpha of 0.5 would become
    // 0.2.
    plate.setAlphaF(plate.alphaF() * float(kPlateOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    painter.setFont(labelFont());
    painter.setPen(hierarchicalColor(Hierarchy::tertiary, appearance));
    painter.drawText(rect, Qt::AlignCenter, desktopShortcutText(text));
    painter.restore();
}

QSize ShortcutLabel::sizeHint() const {
    const QSizeF size = plateSize(m_text);
    // Rounded up, since a fraction cut off could clip the text.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void ShortcutLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_text, appearanceOf(this));
}

} // namespace orvane
