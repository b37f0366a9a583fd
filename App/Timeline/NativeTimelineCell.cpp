/*
 * Shows one message row, with a day header above it when a date is given, and keeps those child
 * widgets when it is emptied, so that the next row only refills them. The owner passes values and
 * a width to update, which lays the children out, and reads the height they need from
 * measuredContentHeight. The cell does not resize itself: when its height differs from its
 * content's, it calls contentHeightDidChange and leaves the correction to the owner. Drawings are
 * reported through didDrawContent.
 */
#include "App/Timeline/NativeTimelineCell.h"

#include "App/Timeline/Actions/MessageActionMenu.h"
#include "App/Timeline/TimelineDayHeader.h"
#include "App/Widgets/GeometryText.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <cmath>

namespace orvane {

namespace {
constexpr double kTolerance = 0.5;
} // namespace

NativeTimelineCell::NativeTimelineCell(MessageRowServices services, QWidget *parent)
    : NativeTableCellView(parent), m_services(std::move(services)) {
    setIdentifier(QString::fromLatin1(kIdentifier));
}

void NativeTimelineCell::update(const MessageRow::Value &row, const std::optional<Timestamp> &dateHeader,
                                const std::optional<QString> &renderID, double width) {
    const double w = std::max(width, 1.0);
    if (m_lastValue == row && m_lastDateHeader == dateHeader && m_lastRenderID == renderID
        && std::abs(m_contentWidth - w) <= kTolerance)
        return;
    // The view state follows the render id, not the message: a message confirmed under a new id
    // keeps its state, while a cell reused for another row starts afresh.
    const bool newIdentity = m_lastRenderID != renderID;
    m_lastValue = row;
    m_lastDateHeader = dateHeader;
    m_lastRenderID = renderID;
    m_contentWidth = w;
    ++m_renderCount;

    if (!m_row)
        m_row = new MessageRow(*row.model, m_services, this);
    else if (newIdentity)
        m_row->resetViewState();
    m_row->setValue(row);
    if (dateHeader) {
        if (!m_header)
            m_header = new TimelineDayHeader(this);
        m_header->setDate(dateHeader->toDateTime().toLocalTime().date(), row.textScale);
        m_header->show();
    } else if (m_header) {
        m_header->hide();
    }
    // Placed before it shows: a row shown first lays its text out at its default and hinted widths.
    layoutContent();
    m_row->show();
    // Qualified because the class has its own update; this one asks for a repaint.
    QWidget::update();
}

int NativeTimelineCell::headerHeight() const {
    // isHidden, not isVisible: a header that was shown counts even while the cell itself is off
    // screen, so measuring there gives the same height.
    return m_header && !m_header->isHidden() ? m_header->sizeHint().height() : 0;
}

std::optional<double> NativeTimelineCell::measuredContentHeight() const {
    if (!m_lastValue || !m_row)
        return std::nullopt;
    // Worked out from the content width, not from the cell's present size: a header of 24 and a
    // row needing 60 at that width give 84, even in a cell 60 high.
    const int height = headerHeight() + m_row->heightForWidth(int(std::lround(m_contentWidth)));
    if (height <= 0)
        return std::nullopt;
    return double(height);
}

void NativeTimelineCell::clear() {
    // The callbacks go first, so nothing the hiding sets off reaches the owner. Without a value
    // the cell also has no measured height, and the next update runs in full.
    didDrawContent = nullptr;
    contentHeightDidChange = nullptr;
    m_lastValue.reset();
    m_lastDateHeader.reset();
    m_lastRenderID.reset();
    m_contentWidth = 0;
    if (m_row)
        m_row->hide();
    if (m_header)
        m_header->hide();
}

void NativeTimelineCell::layoutContent() {
    if (!m_row || !m_lastValue)
        return;
    const int width = int(std::lround(m_contentWidth));
    const int header = headerHeight();
    if (m_header && header > 0)
        m_header->setGeometry(0, 0, width, header);
    // The row gets the height it needs, not what the cell has left, so a cell that is too short
    // cuts it off until its height is corrected.
    m_row->setGeometry(0, header, width, m_row->heightForWidth(width));
}

void NativeTimelineCell::resizeEvent(QResizeEvent *event) {
    NativeTableCellView::resizeEvent(event);
    layoutContent();
    reportContentHeight();
}

void NativeTimelineCell::paintEvent(QPaintEvent *event) {
    NativeTableCellView::paintEvent(event);
    if (!window() || !isVisible() || visibleRegion().isEmpty())
        return;
    // Before the drawing is reported, so that the owner hears of a wrong height first and does not
    // take this drawing for a final one.
    reportContentHeight();
    if (didDrawContent && m_lastValue)
        didDrawContent();
}

void NativeTimelineCell::reportContentHeight() {
    // The callback may resize the cell, which leads back here through resizeEvent; the flag stops
    // that nested call.
    if (m_reportingContentHeight || !parentWidget() || height() <= 0)
        return;
    m_reportingContentHeight = true;
    const std::optional<double> measured = measuredContentHeight();
    if (measured && std::abs(*measured - height()) > kTolerance && contentHeightDidChange)
        contentHeightDidChange();
    m_reportingContentHeight = false;
}

void NativeTimelineCell::contextMenuEvent(QContextMenuEvent *event) {
    if (!m_lastValue || !m_lastValue->model) {
        // Ignored, the event goes on to the parent widget.
        event->ignore();
        return;
    }
    QMenu *menu = MessageActionMenu::makeMenu(m_lastValue->message, *m_lastValue->model, m_services, this);
    // popup returns at once, so the menu must outlive this call; it deletes itself on closing, or
    // goes with the cell that is its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QString NativeTimelineCell::geometryDescription() const {
    if (!m_row || !m_lastValue)
        return QStringLiteral("host=0");
    // Widgets have no constraints: the size hints stand for the intrinsic and fitting sizes.
    return QStringLiteral("cell_bounds=%1 host_bounds=%2 intrinsic=%3 host_fitting=%4 cell_fitting=%5 "
                          "content_width=%6 reactions=%7 replies=%8 vertical_constraints=[]")
        .arg(geometryText(QRectF(rect())), geometryText(QRectF(m_row->rect())), geometryText(QSizeF(m_row->sizeHint())),
             geometryText(QSizeF(m_row->minimumSizeHint())), geometryText(QSizeF(minimumSizeHint())),
             geometryNumber(m_contentWidth))
        .arg(m_lastValue->message.reactions.size())
        .arg(m_lastValue->replyCount);
}

} // namespace orvane
