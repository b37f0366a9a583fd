/*
 * Measures and paints the search results list, whose rows are headers, results, an empty text, a
 * divider, an error, a button and a closing note. The model says what kind each row is and holds
 * the contents; the delegate switches on that kind for height, clickable area and painting.
 * Heights depend on the width given to setWidth, while painting uses the rectangle it is handed,
 * so the two widths must agree. Text measuring is the costly part, so line counts are cached by
 * message id and new rows can start from an estimate.
 */
#include "App/Search/SearchResultsDelegate.h"

#include "App/Search/SearchResultsModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvane {

namespace {

using Kind = SearchResultsModel::Kind;

// Most of these distances are used both for a row's height and for its painting; changing one use
// alone makes text overlap or leaves gaps.
constexpr int kColumnPadding = 10;
constexpr int kHeaderHorizontal = 20;
constexpr int kHeaderVertical = 10;
constexpr int kHeaderSpacing = 5;
constexpr int kEmptyPadding = 20;
constexpr int kResultPadding = 15;
constexpr int kResultSpacing = 6;
constexpr int kPlaceSpacing = 8;
constexpr int kDividerPadding = 14;
constexpr int kErrorPadding = 16;
constexpr int kErrorSymbolSpacing = 4;
constexpr int kLoadMorePadding = 16;
constexpr int kNotePadding = 20;
// More text than three lines of the widest column can hold is never laid out.
constexpr qsizetype kLongestMeasuredText = 2'000;
// Measured texts kept, so that revisiting results costs nothing; forgotten all at once beyond it.
constexpr qsizetype kMeasuredLimit = 8'000;
constexpr double kSelectedOpacity = 0.08;

QFont titleFont() {
    return systemFont(12, QFont::DemiBold);
}
QFont textFont() {
    return systemFont(12);
}
QFont captionFont() {
    return systemFont(10);
}
QFont caption2Font() {
    return systemFont(10);
}

// Rounded up, so a line of 14.2 pixels gets 15 in the integer row height instead of being cut.
int lineHeight(const QFont &font) {
    return int(std::ceil(QFontMetricsF(font).height()));
}

// The tallest of the three fonts in a result's first line, so sender, place and day can be centred
// on one another.
int resultHeadHeight() {
    return std::max({lineHeight(titleFont()), lineHeight(captionFont()), lineHeight(caption2Font())});
}

// Adds up what paintResult draws from top to bottom, plus the gap below the row, which belongs to
// the row's height but is not part of its frame.
int resultHeight(int textLines) {
    return 2 * kResultPadding + resultHeadHeight() + kResultSpacing + textLines * lineHeight(textFont()) +
           SearchResultsDelegate::kRowSpacing;
}

QColor styled(Hierarchy level, const QWidget *view) {
    return hierarchicalColor(level, appearanceOf(view));
}

// Line breaks as the layout takes them.
QString layoutText(const QString &text) {
    QString laid = text.left(kLongestMeasuredText);
    // QTextLayout doesn't break at a newline, only at a line separator. One character replaces one
    // character, so positions in the laid out text are also valid in the original, which
    // paintResult relies on.
    laid.replace(u'\n', QChar::LineSeparator);
    return laid;
}

// Lays `text` out in lines of `width`, at most `maxLines` of them; returns how many it took and
// whether text remained after them.
struct Laid {
    int lines = 0;
    bool truncated = false;
};
// The layout is the caller's and keeps its lines, so paintResult can draw them afterwards. Lines
// are stacked from y = 0.
Laid layOut(QTextLayout &layout, double width, int maxLines) {
    QTextOption option;
    // Breaks inside a word when it is wider than the line, so a long link can't run out of the
    // column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    Laid laid;
    double y = 0;
    while (laid.lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++laid.lines;
    }
    if (laid.lines == maxLines) {
        const QTextLine last = layout.lineAt(laid.lines - 1);
        // Text is left over when the last line ends before the text does: a third line ending at
        // character 120 of 200 is truncated, one ending at 200 is not.
        laid.truncated = last.textStart() + last.textLength() < layout.text().size();
    }
    layout.endLayout();
    return laid;
}

} // namespace

SearchResultsDelegate::SearchResultsDelegate(const SearchResultsModel &rows, QObject *parent)
    : RowListDelegate(parent), m_rows(rows) {}

// Tells the caller whether the width changed, and with it the wrapped heights. Cached line counts
// need no clearing here, because each carries the width it was measured for.
bool SearchResultsDelegate::setWidth(int width) {
    if (width == m_width)
        return false;
    m_width = width;
    return true;
}

// Returns 1 to kTextLines lines. Plain text that fits on one line is settled by its width alone,
// and only the rest goes through a layout.
int SearchResultsDelegate::resultTextLines(const QString &id, const QString &text) const {
    // A 400-pixel column leaves 370 for the text; the lower bound of 1 covers a width not set yet
    // or smaller than the padding.
    const int width = std::max(1, m_width - 2 * kResultPadding);
    const auto known = m_measured.constFind(id);
    // The id alone is not enough: an edited message or a resized column has to be measured again,
    // and the new entry then replaces the old one.
    if (known != m_measured.constEnd() && known->width == width && known->text == text)
        return known->lines;
    int lines = 1;
    const QFontMetricsF metrics(textFont());
    if (text.contains(u'\n') || text.size() > kLongestMeasuredText || metrics.horizontalAdvance(text) > width) {
        QTextLayout layout(layoutText(text), textFont());
        lines = std::max(1, layOut(layout, width, kTextLines).lines);
    }
    // Done before the insert, so the cache never exceeds kMeasuredLimit entries. The iterator
    // found above is invalid from here on.
    if (m_measured.size() >= kMeasuredLimit)
        m_measured.clear();
    m_measured.insert(id, {text, width, lines});
    return lines;
}

// Height of text wrapped without a line limit, at least one line even when empty. layoutText still
// cuts very long text.
int SearchResultsDelegate::wrappedHeight(const QString &text, const QFont &font, int width) const {
    QTextLayout layout(layoutText(text), font);
    layOut(layout, std::max(1, width), INT_MAX);
    return std::max(lineHeight(font), int(std::ceil(layout.boundingRect().height())));
}

// Each case repeats the vertical sums of the matching painting code and includes the gap after the
// row.
int SearchResultsDelegate::rowHeight(int row) const {
    switch (m_rows.kind(row)) {
    case Kind::localHeader:
    case Kind::googleHeader:
        // The list has no top margin of its own, so whichever header is at row 0 adds
        // kColumnPadding; paintHeader shifts its content by the same amount. The note adds it at
        // the bottom in the same way.
        return (row == 0 ? kColumnPadding : 0) + 2 * kHeaderVertical + lineHeight(titleFont()) + kHeaderSpacing +
               lineHeight(caption2Font()) + kRowSpacing;
    case Kind::localEmpty:
        return 2 * kEmptyPadding +
               wrappedHeight(SearchResultsModel::emptyText(m_rows.contents().queryEmpty), textFont(),
                             m_width - 2 * kEmptyPadding) +
               kRowSpacing;
    case Kind::localResult:
    case Kind::googleResult: {
        const ChatMessage &message = m_rows.message(row);
        return resultHeight(resultTextLines(message.id, message.text));
    }
    case Kind::divider:
        return 2 * kDividerPadding + 1 + kRowSpacing;
    case Kind::googleError: {
        const int symbol = lineHeight(captionFont());
        // The text wraps beside the symbol: in a 400-pixel column with a 12-pixel symbol it gets
        // 400 - 32 - 12 - 4 = 352 pixels.
        return 2 * kErrorPadding +
               wrappedHeight(m_rows.contents().remoteError.value_or(QString()), captionFont(),
                             m_width - 2 * kErrorPadding - symbol - kErrorSymbolSpacing) +
               kRowSpacing;
    }
    case Kind::loadMore:
        // Only the button's height is used, so the rectangle's position doesn't matter. No view is
        // at hand here, so the application's style measures it.
        return 2 * kLoadMorePadding + loadMoreButton(QRect(0, 0, m_width, 0), nullptr).height() + kRowSpacing;
    case Kind::note:
        return 2 * kNotePadding + wrappedHeight(SearchResultsModel::kNote, caption2Font(), m_width - 2 * kNotePadding) +
               kColumnPadding;
    }
    return 1;
}

// Results are guessed at one line of text without reading the message, which keeps a long new list
// cheap; rowHeight gives the true height. Other kinds get their exact height.
int SearchResultsDelegate::estimatedRowHeight(int row) const {
    const Kind kind = m_rows.kind(row);
    if (kind != Kind::localResult && kind != Kind::googleResult)
        return rowHeight(row);
    // A result with one line of text: its fonts are not asked again for every row of a new list.
    if (m_oneLineResult == 0)
        m_oneLineResult = resultHeight(1);
    return m_oneLineResult;
}

// Row height, click area and painting all take the button's place from here, which keeps the drawn
// button and its clickable area the same.
QRect SearchResultsDelegate::loadMoreButton(const QRect &row, const QWidget *view) const {
    const QStyle *style = view ? view->style() : QApplication::style();
    QStyleOptionButton option;
    option.text = SearchResultsModel::kLoadMore;
    option.fontMetrics = QFontMetrics(QApplication::font());
    const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, option.text);
    const QSize size = style->sizeFromContents(QStyle::CT_PushButton, &option, text, view);
    return QRect(row.left() + kLoadMorePadding, row.top() + kLoadMorePadding, size.width(), size.height());
}

// An empty rectangle means the row has nothing to click. A result is clickable on its whole frame
// but not in the gap below it, matching the frame that paintResult tints.
QRect SearchResultsDelegate::actionArea(int row, const QRect &rowRect, const QWidget *view) const {
    switch (m_rows.kind(row)) {
    case Kind::localResult:
    case Kind::googleResult:
        return rowRect.adjusted(0, 0, 0, -kRowSpacing);
    case Kind::loadMore:
        return loadMoreButton(rowRect, view);
    default:
        return {};
    }
}

// Each case works inside option.rect. The painter's state is saved around the switch because the
// cases change font, pen and brush freely.
void SearchResultsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    const int row = index.row();
    const QWidget *view = option.widget;
    const QRectF rect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (m_rows.kind(row)) {
    case Kind::localHeader:
    case Kind::googleHeader:
        paintHeader(*painter, rect, row, view);
        break;
    case Kind::localEmpty:
        painter->setFont(textFont());
        painter->setPen(styled(Hierarchy::secondary, view));
        // The bottom is not inset: the padding there is already part of the row's height, and
        // leaving it to the text gives spare room if it draws slightly taller than measured.
        painter->drawText(rect.adjusted(kEmptyPadding, kEmptyPadding, -kEmptyPadding, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          SearchResultsModel::emptyText(m_rows.contents().queryEmpty));
        break;
    case Kind::localResult:
    case Kind::googleResult:
        paintResult(*painter, rect, row, view);
        break;
    case Kind::divider: {
        QColor line = view ? view->palette().color(QPalette::Mid) : QColor(Qt::gray);
        line.setAlphaF(line.alphaF() * 0.5f);
        // A 1-pixel line with kDividerPadding above it, and as much below it through the row's
        // height of 14 + 1 + 14 plus the gap.
        painter->fillRect(QRectF(rect.left(), rect.top() + kDividerPadding, rect.width(), 1), line);
        break;
    }
    case Kind::googleError: {
        const QColor orange = systemOrange().resolved(view);
        const int symbol = lineHeight(captionFont());
        const QRectF area = rect.adjusted(kErrorPadding, kErrorPadding, -kErrorPadding, 0);
        Symbol::paint(*painter, QRectF(area.left(), area.top(), symbol, symbol),
                      QStringLiteral("exclamationmark.circle"), orange);
        painter->setFont(captionFont());
        painter->setPen(orange);
        // Moves the text past the symbol by the width that rowHeight subtracts, so it wraps into
        // the measured number of lines.
        painter->drawText(area.adjusted(symbol + kErrorSymbolSpacing, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          m_rows.contents().remoteError.value_or(QString()));
        break;
    }
    case Kind::loadMore:
        paintLoadMore(*painter, option.rect, view);
        break;
    case Kind::note:
        painter->setFont(caption2Font());
        painter->setPen(styled(Hierarchy::secondary, view));
        painter->drawText(rect.adjusted(kNotePadding, kNotePadding, -kNotePadding, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, SearchResultsModel::kNote);
        break;
    }
    painter->restore();
}

// Draws the count first, at the right, because its width decides how much room the title gets. The
// count is the size of the local or remote list in the contents, not a number of rows on screen.
void SearchResultsDelegate::paintHeader(QPainter &painter, const QRectF &rect, int row, const QWidget *view) const {
    const SearchResultsModel::Contents &contents = m_rows.contents();
    const bool local = m_rows.kind(row) == Kind::localHeader;
    const QRectF area = rect.adjusted(kHeaderHorizontal, (row == 0 ? kColumnPadding : 0) + kHeaderVertical,
                                      -kHeaderHorizontal, 0);
    const QString count = QString::number(local ? contents.local.size() : contents.remote.size());
    const double titleLine = lineHeight(titleFont());
    painter.setFont(caption2Font());
    painter.setPen(styled(Hierarchy::secondary, view));
    const double countWidth = QFontMetricsF(caption2Font()).horizontalAdvance(count);
    painter.drawText(QRectF(area.right() - countWidth, area.top(), countWidth, titleLine),
                     Qt::AlignRight | Qt::AlignVCenter, count);
    const QRectF subtitle(area.left(), area.top() + titleLine + kHeaderSpacing, area.width(), lineHeight(caption2Font()));
    painter.drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(caption2Font())
                         .elidedText(local ? SearchResultsModel::kLocalSubtitle : contents.remoteState,
                                     Qt::ElideRight, subtitle.width()));
    painter.setFont(titleFont());
    painter.setPen(styled(Hierarchy::primary, view));
    painter.drawText(QRectF(area.left(), area.top(), area.width() - countWidth - kPlaceSpacing, titleLine),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     local ? SearchResultsModel::kLocalTitle : SearchResultsModel::kGoogleTitle);
}

// Fills the first line from both ends: the day at the right, the sender at the left, the place in
// what remains. With 370 pixels, a 50-pixel day and a 100-pixel name, the name may take up to 312
// and the place gets 370 - 50 - 8 - 108 = 204. The text follows below.
void SearchResultsDelegate::paintResult(QPainter &painter, const QRectF &rect, int row, const QWidget *view) const {
    const ChatMessage &message = m_rows.message(row);
    const QRectF frame = rect.adjusted(0, 0, 0, -kRowSpacing);
    if (m_rows.isSelected(row)) {
        QColor tint = AppThemeManager::shared().tokens().accent.resolved(view);
        tint.setAlphaF(kSelectedOpacity);
        painter.fillRect(frame, tint);
    }
    const QRectF area = frame.adjusted(kResultPadding, kResultPadding, -kResultPadding, -kResultPadding);
    const double head = resultHeadHeight();

    // Converted to local time before the date is taken, so a message sent at 23:30 UTC shows the
    // next day's date for a reader two hours ahead.
    const QString day = QLocale().toString(message.createdAt.toDateTime().toLocalTime().date(), QLocale::ShortFormat);
    const QFontMetricsF dayMetrics(caption2Font());
    const double dayWidth = dayMetrics.horizontalAdvance(day);
    painter.setFont(caption2Font());
    painter.setPen(styled(Hierarchy::tertiary, view));
    painter.drawText(QRectF(area.right() - dayWidth, area.top(), dayWidth, head), Qt::AlignRight | Qt::AlignVCenter, day);

    // The sender comes before the place: a long name may use all the room up to the day, and the
    // max keeps a very narrow row from giving a negative width.
    const double nameRoom = std::max(0.0, area.width() - dayWidth - kPlaceSpacing);
    const QFontMetricsF nameMetrics(titleFont());
    const QString name = nameMetrics.elidedText(message.senderName, Qt::ElideRight, nameRoom);
    const double nameWidth = nameMetrics.horizontalAdvance(name);
    painter.setFont(titleFont());
    painter.setPen(styled(Hierarchy::primary, view));
    // The extra pixel keeps rounding from clipping the end of a name measured to its exact width.
    painter.drawText(QRectF(area.left(), area.top(), nameWidth + 1, head),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);

    const double placeLeft = area.left() + nameWidth + kPlaceSpacing;
    const double placeRoom = area.right() - dayWidth - kPlaceSpacing - placeLeft;
    // A name that used up the room leaves nothing here, and the place is then left out.
    if (placeRoom > 0) {
        painter.setFont(captionFont());
        painter.setPen(styled(Hierarchy::secondary, view));
        painter.drawText(QRectF(placeLeft, area.top(), placeRoom, head),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(captionFont()).elidedText(m_rows.place(message), Qt::ElideRight, placeRoom));
    }

    // The text is laid out again for each paint, as the cache keeps line counts and not layouts.
    // The width equals the one in resultTextLines when the row is m_width wide, so the lines fill
    // the height reserved for them.
    QTextLayout layout(layoutText(message.text), textFont());
    const Laid laid = layOut(layout, area.width(), kTextLines);
    const QPointF origin(area.left(), area.top() + head + kResultSpacing);
    painter.setPen(styled(Hierarchy::primary, view));
    for (int line = 0; line < laid.lines; ++line) {
        const QTextLine textLine = layout.lineAt(line);
        if (line == laid.lines - 1 && laid.truncated) {
            // The last line shown ends in an ellipsis when more text follows.
            QString rest = message.text.mid(textLine.textStart());
            rest.replace(u'\n', u' ');
            painter.setFont(textFont());
            // Drawing at a point places the baseline there, so the line's ascent is added to its
            // top to match the lines above.
            painter.drawText(QPointF(origin.x(), origin.y() + textLine.y() + textLine.ascent()),
                             QFontMetricsF(textFont()).elidedText(rest, Qt::ElideRight, area.width()));
        } else {
            // The line adds its own position from layOut to the origin, so the same origin serves
            // every line.
            textLine.draw(&painter, origin);
        }
    }
}

// Draws a push button through the style, so it looks like the platform's own although no button
// widget exists in the row.
void SearchResultsDelegate::paintLoadMore(QPainter &painter, const QRect &rect, const QWidget *view) const {
    QStyleOptionButton option;
    option.initFrom(view);
    option.rect = loadMoreButton(rect, view);
    option.text = SearchResultsModel::kLoadMore;
    // Replaces the state taken from the view, so the list's focus or hover doesn't show on the
    // button. It looks enabled only while no Google search is running.
    option.state = QStyle::State_Raised;
    if (!m_rows.contents().searchingGoogle)
        option.state |= QStyle::State_Enabled;
    const QStyle *style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &option, &painter, view);
}

} // namespace orvane
