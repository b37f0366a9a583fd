#pragma once

#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "App/Timeline/Table/NativeTableCellView.h"
#include "Platform/Timestamp.h"

#include <functional>
#include <optional>

namespace orvane {

class TimelineDayHeader;

// The reusable cell of one timeline row: an optional day header above a MessageRow. The row
// widget is made on the first update and kept for the cell's life; an update that changes
// nothing (same value, header, render id, and a width within half a pixel) does no work at all.
class NativeTimelineCell final : public NativeTableCellView {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "message";

    explicit NativeTimelineCell(MessageRowServices services, QWidget *parent = nullptr);

    void update(const MessageRow::Value &row, const std::optional<Timestamp> &dateHeader,
                const std::optional<QString> &renderID, double width);
    using QWidget::update;

    // The height the content needs at the width it was laid out for; none while empty.
    [[nodiscard]] std::optional<double> measuredContentHeight() const;

    // The QA geometry of the cell and its row: "host=0" while it shows none.
    [[nodiscard]] QString geometryDescription() const;

    // Forgets what it showed and its callbacks, and shows nothing.
    void clear();

    [[nodiscard]] const std::optional<MessageRow::Value> &lastValue() const { return m_lastValue; }
    [[nodiscard]] const std::optional<Timestamp> &lastDateHeader() const { return m_lastDateHeader; }
    [[nodiscard]] const std::optional<QString> &lastRenderID() const { return m_lastRenderID; }
    [[nodiscard]] double contentWidth() const { return m_contentWidth; }
    // How many updates rendered the content.
    [[nodiscard]] int renderCount() const { return m_renderCount; }
    [[nodiscard]] MessageRow *row() const { return m_row; }
    [[nodiscard]] TimelineDayHeader *dayHeader() const { return m_header; }

    // The content was drawn while on screen.
    std::function<void()> didDrawContent;
    // The content's height differs from the cell's by more than half a pixel.
    std::function<void()> contentHeightDidChange;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutContent();
    void reportContentHeight();
    [[nodiscard]] int headerHeight() const;

    MessageRowServices m_services;
    MessageRow *m_row = nullptr;
    TimelineDayHeader *m_header = nullptr;
    std::optional<MessageRow::Value> m_lastValue;
    std::optional<Timestamp> m_lastDateHeader;
    std::optional<QString> m_lastRenderID;
    double m_contentWidth = 0;
    bool m_reportingContentHeight = false;
    int m_renderCount = 0;
};

} // namespace orvane
