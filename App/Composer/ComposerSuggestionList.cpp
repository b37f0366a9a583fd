/*
 * Paints the suggestion popup by hand and turns clicks into accepted rows. It keeps no copy of the
 * rows: painting and clicking read them from the ComposerSuggestions model, whose signals ask for
 * a repaint or a new size. sizeHint, rowRect and paintEvent each work out the vertical layout from
 * the same height helpers and spacings, so a change of layout in one has to be carried into the
 * others. The click test uses rowRect too, which keeps the clickable areas on the painted rows.
 */
#include "App/Composer/ComposerSuggestionList.h"

#include "App/Composer/ComposerSuggestions.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {

constexpr int kOuterPadding = 5;
constexpr int kSpacing = 2;
constexpr int kRowHorizontalPadding = 10;
constexpr int kRowVerticalPadding = 7;
constexpr int kIconWidth = 24;
constexpr int kIconSpacing = 9;
constexpr int kTitleDetailSpacing = 2;
constexpr int kDividerPadding = 4;
constexpr int kShadowRadius = 12;
constexpr int kShadowOffset = 4;

// Measuring and painting both take their fonts from these functions; a font changed only where it
// is painted would no longer fit the height reserved for it.
QFont headerFont() {
    return systemFont(10, QFont::DemiBold);
}
QFont emptyFont() {
    return systemFont(12);
}
QFont footerFont() {
    return systemFont(10);
}
QFont titleFont() {
    return systemFont(13, QFont::Medium);
}
QFont detailFont() {
    return systemFont(11);
}

int lineHeight(const QFont &font) {
    return QFontMetrics(font).height();
}

int headerHeight() {
    return lineHeight(headerFont()) + 12;
}
int emptyHeight() {
    return lineHeight(emptyFont()) + 20;
}
int rowHeight() {
    // The taller of the text block and the icon column decides. Line heights of 16 and 14 give 16
    // + 2 + 14 = 32, more than 24, so the row is 32 + 14 = 46 high.
    return std::max(lineHeight(titleFont()) + kTitleDetailSpacing + lineHeight(detailFont()), kIconWidth) +
           2 * kRowVerticalPadding;
}
int dividerHeight() {
    // The padding lies above the line only; the gap below it is the ordinary spacing between
    // children.
    return kDividerPadding + 1;
}
int footerHeight() {
    return lineHeight(footerFont()) + 14;
}

QString iconName(const ComposerSuggestion &suggestion) {
    if (suggestion.command)
        return QStringLiteral("slash.circle");
    // This has to equal the id that forEveryone takes from kEveryoneMentionID, or the row would
    // fall through to the "at" icon.
    if (suggestion.id == QStringLiteral("users/all"))
        return QStringLiteral("person.3");
    return QStringLiteral("at");
}

} // namespace

const QString ComposerSuggestionList::kFooterText =
    QStringLiteral("\u2191 \u2193 choose \u00B7 Return / Tab insert \u00B7 Esc dismiss");

ComposerSuggestionList::ComposerSuggestionList(ComposerSuggestions &suggestions, QWidget *parent)
    : QWidget(parent), m_suggestions(&suggestions) {
    setObjectName(QStringLiteral("composer-suggestions"));
    // Focus has to stay in the editor: if the popup took it, a refresh could find the editor
    // without focus and clear the rows.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Room for the shadow, which reaches 12 to each side, 12 - 4 = 8 above the card and 12 + 4 =
    // 16 below it. contentsRect is therefore the card itself.
    setContentsMargins(kShadowRadius, kShadowRadius - kShadowOffset, kShadowRadius, kShadowRadius + kShadowOffset);
    connect(&suggestions, &ComposerSuggestions::itemsChanged, this, &ComposerSuggestionList::suggestionsChanged);
    // Moving the highlight changes no height, so a repaint is enough. New items or a new context
    // can change the row count or the header and go through suggestionsChanged.
    connect(&suggestions, &ComposerSuggestions::selectedIndexChanged, this, qOverload<>(&QWidget::update));
    connect(&suggestions, &ComposerSuggestions::contextChanged, this, &ComposerSuggestionList::suggestionsChanged);
}

void ComposerSuggestionList::suggestionsChanged() {
    // This only announces that sizeHint may differ; a layout or the owner of the popup applies the
    // new height.
    updateGeometry();
    update();
}

QString ComposerSuggestionList::headerText() const {
    // Without a model or a context this is false, so the mention wording is the fallback.
    const bool command = m_suggestions && m_suggestions->context() &&
                         m_suggestions->context()->kind == ComposerContext::Kind::command;
    return command ? QStringLiteral("VELQUOR COMMANDS") : QStringLiteral("MENTION");
}

QString ComposerSuggestionList::emptyText() const {
    const bool command = m_suggestions && m_suggestions->context() &&
                         m_suggestions->context()->kind == ComposerContext::Kind::command;
    return command ? QStringLiteral("No matching commands. Try /help.")
                   : QStringLiteral("No matching members in this conversation.");
}

QSize ComposerSuggestionList::sizeHint() const {
    const qsizetype rows = m_suggestions ? m_suggestions->items().size() : 0;
    // Header, the rows or the empty line, the divider and the footer, with spacing between.
    const int children = 3 + int(std::max<qsizetype>(rows, 1));
    // With 3 rows there are 6 children and 5 gaps, 10 in all. With no rows the empty line counts
    // as a child, which makes 4 children and 3 gaps, 6 in all.
    const int content = headerHeight() + (rows == 0 ? emptyHeight() : int(rows) * rowHeight()) + dividerHeight() +
                        footerHeight() + (children - 1) * kSpacing + 2 * kOuterPadding;
    const QMargins margins = contentsMargins();
    // The 350 includes the side margins of 12 each, so at that width the card is 326 wide.
    return {350, content + margins.top() + margins.bottom()};
}

QRect ComposerSuggestionList::rowRect(qsizetype index) const {
    const QRect content = contentsRect().adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);
    // Each row advances by its height plus one gap: with rows 46 high, row 2 starts 96 below row
    // 0. The index is not checked against the number of rows.
    const int top = content.top() + headerHeight() + kSpacing + int(index) * (rowHeight() + kSpacing);
    return {content.left(), top, content.width(), rowHeight()};
}

void ComposerSuggestionList::paintEvent(QPaintEvent *) {
    // The model is held weakly, so after its destruction there is nothing to read and nothing is
    // painted.
    if (!m_suggestions)
        return;
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    const Appearance appearance = appearanceOf(this);
    const QColor accent = tokens.accent.resolved(appearance);
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
    const QColor primary = hierarchicalColor(Hierarchy::primary, appearance);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The shadow: black at 0.18 fading over 12, 4 below the card.
    const QRectF card = contentsRect();
    // The layers run from the widest to the narrowest and overlap, so the shade builds up towards
    // the card. Step 12 has an alpha of about 0.001, step 1 about 0.014.
    for (int step = kShadowRadius; step > 0; --step) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(float(0.18 / kShadowRadius * (1.0 - double(step) / (kShadowRadius + 1))));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        // The radius grows with the outset, which keeps the corners concentric with the card's
        // radius of 10.
        painter.drawRoundedRect(card.translated(0, kShadowOffset).adjusted(-step, -step, step, step), 10 + step,
                                10 + step);
    }
    // The shadow's layers also cover the area under the card, so the card has to be painted after
    // them.
    painter.setBrush(tokens.canvas.resolved(appearance));
    QColor border = primary;
    border.setAlphaF(0.16f);
    painter.setPen(QPen(border, 1));
    // The half-pixel inset centres the 1 wide border on whole pixels and keeps it inside the
    // contents rectangle.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QRect content = contentsRect().adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);
    int y = content.top();
    painter.setFont(headerFont());
    painter.setPen(secondary);
    painter.drawText(QRect(content.left() + 10, y, content.width() - 20, headerHeight()),
                     Qt::AlignLeft | Qt::AlignVCenter, headerText());
    y += headerHeight() + kSpacing;

    const QList<ComposerSuggestion> &items = m_suggestions->items();
    if (items.isEmpty()) {
        // The pen is still the secondary colour set for the header.
        painter.setFont(emptyFont());
        painter.drawText(QRect(content.left() + 10, y, content.width() - 20, emptyHeight()),
                         Qt::AlignLeft | Qt::AlignVCenter, emptyText());
        y += emptyHeight() + kSpacing;
    }
    for (qsizetype index = 0; index < items.size(); ++index) {
        const ComposerSuggestion &item = items.at(index);
        // Rows are placed by rowRect, not by y; y is only moved along for the divider and the
        // footer.
        const QRect row = rowRect(index);
        const bool selected = index == m_suggestions->selectedIndex();
        if (selected) {
            QColor tint = accent;
            tint.setAlphaF(0.13f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawRoundedRect(QRectF(row), 6, 6);
        }
        const QRect inner = row.adjusted(kRowHorizontalPadding, kRowVerticalPadding, -kRowHorizontalPadding,
                                         -kRowVerticalPadding);
        // The symbol is 16 wide in a column of 24, hence the inset of 4.
        Symbol::paint(painter, QRectF(inner.left() + 4, inner.center().y() - 8, 16, 16), iconName(item), accent);
        int textLeft = inner.left() + kIconWidth + kIconSpacing;
        int textRight = inner.right();
        if (selected) {
            const int returnSize = lineHeight(systemFont(10));
            Symbol::paint(painter, QRectF(inner.right() - returnSize, inner.center().y() - returnSize / 2.0, returnSize,
                                          returnSize),
                          QStringLiteral("return"), secondary);
            // The title and detail of the highlighted row are cut off earlier, so they stay 8
            // clear of the Return symbol.
            textRight -= returnSize + 8;
        }
        // A very narrow popup would make this negative, so it stops at 0.
        const int textWidth = std::max(0, textRight - textLeft);
        const int titleHeight = lineHeight(titleFont());
        const int detailHeight = lineHeight(detailFont());
        // Title, gap and detail are centred as one block, which also holds when the icon column
        // sets the row's height.
        const int textTop = inner.center().y() - (titleHeight + kTitleDetailSpacing + detailHeight) / 2;
        painter.setFont(titleFont());
        painter.setPen(primary);
        painter.drawText(QRect(textLeft, textTop, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont()).elidedText(item.title, Qt::ElideRight, textWidth));
        painter.setFont(detailFont());
        painter.setPen(secondary);
        painter.drawText(QRect(textLeft, textTop + titleHeight + kTitleDetailSpacing, textWidth, detailHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(detailFont()).elidedText(item.detail, Qt::ElideRight, textWidth));
        // QRect::bottom is top + height - 1, so the 1 is needed to reach the first pixel below the
        // row.
        y = row.bottom() + 1 + kSpacing;
    }

    y += kDividerPadding;
    QColor divider = primary;
    divider.setAlphaF(0.12f);
    painter.setPen(QPen(divider, 1));
    // The half pixel puts the 1 wide line on a single pixel row; on a whole coordinate
    // antialiasing would smear it over two.
    painter.drawLine(QPointF(content.left(), y + 0.5), QPointF(content.right(), y + 0.5));
    y += 1 + kSpacing;
    painter.setFont(footerFont());
    painter.setPen(secondary);
    painter.drawText(QRect(content.left() + 7, y, content.width() - 14, footerHeight()),
                     Qt::AlignLeft | Qt::AlignVCenter, kFooterText);
}

void ComposerSuggestionList::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_suggestions || event->button() != Qt::LeftButton)
        return;
    // A copy, because accept empties the model's list while it still holds a reference to the
    // clicked row.
    const QList<ComposerSuggestion> items = m_suggestions->items();
    for (qsizetype index = 0; index < items.size(); ++index) {
        // A release on the header, the footer or the gap of 2 between rows hits no row and accepts
        // nothing.
        if (rowRect(index).contains(event->position().toPoint())) {
            m_suggestions->accept(items.at(index));
            return;
        }
    }
}

} // namespace orvane
