/*
 * Shows one attachment's name beside a document symbol on a filled rounded plate. The constructor
 * fixes the name and layout, while the symbol stays empty until the first paint, when the text
 * colour is read from the palette.
 */
#include "App/Timeline/Row/PendingAttachmentChip.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {
constexpr double kCalloutSize = 12;
constexpr int kPadding = 10;
constexpr int kMaximumLines = 2;
} // namespace

PendingAttachmentChip::PendingAttachmentChip(const QString &name, QWidget *parent) : QWidget(parent) {
    const QFont font = systemFont(kCalloutSize);
    auto *stack = new QHBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignTop);
    m_name = new QLabel(this);
    // Plain text keeps a name containing tags from being read as rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(font);
    m_name->setWordWrap(true);
    m_name->setText(name);
    // The height cap of two line spacings cuts off whatever wraps beyond the second line.
    m_name->setMaximumHeight(QFontMetrics(font).lineSpacing() * kMaximumLines);
    stack->addWidget(m_symbol, 0, Qt::AlignTop);
    stack->addWidget(m_name, 1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString PendingAttachmentChip::name() const { return m_name->text(); }

void PendingAttachmentChip::paintEvent(QPaintEvent *) {
    const QColor text = palette().color(QPalette::WindowText);
    // Setting a pixmap schedules another paint, so it is done only when the symbol is missing or
    // its remembered tint differs from the text colour.
    if (m_symbol->pixmap().isNull() || m_symbol->property("tint").value<QColor>() != text) {
        m_symbol->setPixmap(Symbol::pixmap(QStringLiteral("doc"), kCalloutSize, text, devicePixelRatioF()));
        m_symbol->setProperty("tint", text);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(plate, AppThemeManager::shared().tokens().surface.resolved(this));
}

} // namespace orvane
