#pragma once

#include "App/Widgets/RowListDelegate.h"

#include <QHash>
#include <QRect>

namespace orvane {

class SearchResultsModel;

// Paints the search's results column: section headers, result rows (sender, conversation, day
// and up to three lines of text, tinted while selected), the empty text, the divider, the error
// line, the "Load more Google results" button and the closing note. A result's height depends
// on how its text wraps at the column's width; it is worked out once per message and width (one
// short line is measured without laying it out), and only for the rows the list brings on screen:
// the rest count one line of text until then.
class SearchResultsDelegate final : public RowListDelegate {
    Q_OBJECT

public:
    static constexpr int kRowSpacing = 5;
    static constexpr int kTextLines = 3;

    explicit SearchResultsDelegate(const SearchResultsModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] int rowHeight(int row) const override;
    [[nodiscard]] bool laysOutRows() const override { return true; }
    [[nodiscard]] int estimatedRowHeight(int row) const override;

    // The column's width; true when it changed, and the rows must be measured again.
    bool setWidth(int width);
    // Where the "Load more" button sits in its row's rectangle.
    [[nodiscard]] QRect loadMoreButton(const QRect &row, const QWidget *view) const;
    // What of a row acts as a button: a result's padded rectangle, the "Load more" button; empty
    // for the rest.
    [[nodiscard]] QRect actionArea(int row, const QRect &rowRect, const QWidget *view) const;

private:
    struct Measured {
        QString text;
        int width = 0;
        int lines = 0;
    };
    [[nodiscard]] int resultTextLines(const QString &id, const QString &text) const;
    [[nodiscard]] int wrappedHeight(const QString &text, const QFont &font, int width) const;

    void paintHeader(QPainter &painter, const QRectF &rect, int row, const QWidget *view) const;
    void paintResult(QPainter &painter, const QRectF &rect, int row, const QWidget *view) const;
    void paintLoadMore(QPainter &painter, const QRect &rect, const QWidget *view) const;

    const SearchResultsModel &m_rows;
    int m_width = 0;
    mutable QHash<QString, Measured> m_measured;
    // The height of a result with one line of text; 0 until first asked for.
    mutable int m_oneLineResult = 0;
};

} // namespace orvane
