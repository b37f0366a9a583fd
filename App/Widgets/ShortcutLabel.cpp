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
    if (shown == m_text)
        return;
    m_text = shown;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

QSize ShortcutLabel::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    return {int(std::ceil(metrics.horizontalAdvance(m_text) + 2 * kHorizontalPadding)),
            int(std::ceil(metrics.height() + 2 * kVerticalPadding))};
}

void ShortcutLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    QColor plate = hierarchicalColor(Hierarchy::quaternary, appearance);
    plate.setAlphaF(plate.alphaF() * float(kPlateOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setFont(labelFont());
    painter.setPen(hierarchicalColor(Hierarchy::tertiary, appearance));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
}

} // namespace orvane
