#include "App/Shell/PaletteOverlay.h"

#include "App/AppModel/AppModel.h"
#include "App/Palette/CommandPalette.h"
#include "App/Shell/PaintHold.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvane {

PaletteOverlay::PaletteOverlay(AppModel &model, QWidget *card, Clock &clock, QWidget *parent)
    : QWidget(parent), m_model(model), m_card(card), m_paintHold(new PaintHold(*this, clock, kSwitchPaintBound, this)),
      m_cardShadow(QColor(0, 0, 0, qRound(0.22 * 255)), 24, QPointF(0, 12)) {
    if (auto *palette = qobject_cast<CommandPalette *>(m_card))
        connect(palette, &CommandPalette::otherConversationChosen, this, &PaletteOverlay::holdPaintUntilSelected);
    if (m_card) {
        m_card->setParent(this);
        // Opaque, as its shadow expects.
        m_card->setAutoFillBackground(true);
        // The card's height follows its content.
        m_card->installEventFilter(this);
    }
    connect(&model, &AppModel::paletteChanged, this, &PaletteOverlay::follow);
    connect(&model, &AppModel::selectedIDChanged, this, &PaletteOverlay::followSelection);
    follow();
}

void PaletteOverlay::holdPaintUntilSelected(const QString &conversationID) {
    m_awaitedConversation = conversationID;
    m_paintHold->hold();
}

void PaletteOverlay::followSelection() {
    if (!m_awaitedConversation || m_model.selectedID() != m_awaitedConversation)
        return;
    m_awaitedConversation.reset();
    // The selection's messages and the views' answers to it come in this turn and the ones it
    // queues; the window's paint comes after those.
    QMetaObject::invokeMethod(m_paintHold, &PaintHold::release, Qt::QueuedConnection);
}

void PaletteOverlay::follow() {
    // Sized at every opening: while hidden, the card's layout tells no one of the list it changed.
    if (m_model.palette())
        placeCard();
    setVisible(m_model.palette());
    if (m_model.palette())
        raise();
}

void PaletteOverlay::placeCard() {
    if (!m_card)
        return;
    if (auto *palette = qobject_cast<CommandPalette *>(m_card))
        palette->setHeightLimit(height() - kCardTopInset);
    const QSize size = m_card->sizeHint().boundedTo(QSize(width(), height() - kCardTopInset));
    const QRect before = m_card->geometry();
    m_card->setGeometry((width() - size.width()) / 2, kCardTopInset, size.width(), size.height());
    // The shadow reaches past the card, where the card's own move leaves nothing to repaint.
    if (m_card->geometry() != before)
        update(QRegion(m_cardShadow.reach(before)) + m_cardShadow.reach(m_card->geometry()));
}

bool PaletteOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::eventFilter(watched, event);
}

void PaletteOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCard();
}

void PaletteOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.12 * 255)));
    if (!m_card)
        return;
    QColor separator = palette().color(QPalette::Mid);
    separator.setAlphaF(0.5f);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(separator, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(m_card->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5), kCornerRadius, kCornerRadius);
    m_cardShadow.paint(painter, m_card->geometry());
}

void PaletteOverlay::mousePressEvent(QMouseEvent *event) {
    event->accept();
    // A click that the card itself left unused is still a click on the card.
    if (m_card && m_card->geometry().contains(event->position().toPoint()))
        return;
    m_model.setPalette(false);
    m_model.setFocusComposer(QUuid::createUuid());
}

} // namespace orvane
