/*
 * Measures and draws the sidebar's three kinds of row: headings, conversations and the toggle of
 * the Spaces section. rowHeight() picks a height by kind from a small cache, and paint() lays the
 * same kind out within that height. The margins in paint() repeat the numbers added in heights(),
 * so the two have to be changed together. Both read the rows from the list model, not from the
 * data roles of the index.
 */
#include "App/Sidebar/SidebarRowDelegate.h"

#include "App/Sidebar/SidebarListModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Avatar.h"
#include "App/Widgets/Symbol.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double kAvatarSize = 24;
constexpr double kCornerRadius = 7;
constexpr double kDotSize = 6;

QFont headerFont(double textScale) {
    return systemFont(10 * std::max(textScale, 1.0), QFont::DemiBold);
}
QFont titleFont(double textScale, bool unread) {
    return systemFont(12 * textScale, unread ? QFont::DemiBold : QFont::Normal);
}
QFont toggleFont() {
    return systemFont(11);
}

// Rounded up, so that turning the row heights into whole numbers does not cut off part of a line.
double lineHeight(const QFont &font) {
    return std::ceil(QFontMetricsF(font).height());
}

const QWidget *viewOf(const QStyleOptionViewItem &option) {
    return option.widget;
}

} // namespace

// Keeps a reference to `rows`, which has to outlive the delegate.
SidebarRowDelegate::SidebarRowDelegate(const SidebarListModel &rows, QObject *parent)
    : RowListDelegate(parent), m_rows(rows) {}

// Remembers the heights of one text scale, because measuring fonts for each row would be repeated
// work. The result refers to that cache, and a call with another scale overwrites it.
const SidebarRowDelegate::Heights &SidebarRowDelegate::heights(double textScale) const {
    if (m_heights.textScale == textScale && m_heights.conversation > 0)
        return m_heights;
    const double header = lineHeight(headerFont(textScale)) + 3;
    // The conversation height is measured with the bolder unread font, so a row keeps its height
    // when it is read. A title line of 15 is below the avatar's 24, which gives 24 + 10 before the
    // spacing; the 10 is the margin of 5 above and below in paint().
    m_heights = {textScale, int(header) + kRowSpacing, int(7 + header) + kRowSpacing,
                 int(std::max(kAvatarSize, lineHeight(titleFont(textScale, true))) + 10) + kRowSpacing,
                 int(lineHeight(toggleFont()) + 10) + kRowSpacing};
    return m_heights;
}

int SidebarRowDelegate::rowHeight(int row) const {
    const Heights &kinds = heights(m_rows.textScale());
    if (const SidebarEntries::Header *header = m_rows.header(row))
        return header->separated ? kinds.separatedHeader : kinds.header;
    return m_rows.conversation(row) ? kinds.conversation : kinds.toggle;
}

void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const SidebarEntryRow row = m_rows.row(index.row());
    const Appearance appearance = appearanceOf(viewOf(option));
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    // The height of a row includes the gap to the next one; taking it off here leaves that strip
    // unpainted.
    QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -kRowSpacing);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (const auto *header = std::get_if<SidebarEntries::Header>(&row.entry.value)) {
        // The same 7 above a separated heading and 3 below each heading that heights() adds.
        rect.adjust(10, header->separated ? 7 : 0, -10, -3);
        painter->setFont(headerFont(row.textScale));
        painter->setPen(hierarchicalColor(Hierarchy::secondary, appearance));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetricsF(painter->font()).elidedText(header->title, Qt::ElideRight, rect.width()));
    } else if (const Conversation *conversation = row.entry.conversation()) {
        const QColor accent = tokens.accent.resolved(appearance);
        if (row.isSelected) {
            // A copy is made transparent, as the full accent is still needed for the title and the
            // unread dot.
            QColor tint = accent;
            tint.setAlphaF(0.1f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            painter->drawRoundedRect(rect, kCornerRadius, kCornerRadius);
        }
        const QColor foreground = row.isSelected ? accent : tokens.primary.resolved(appearance);
        QRectF content = rect.adjusted(8, 5, -8, -5);
        Avatar avatar{conversation->title, kAvatarSize, conversation->kind != Conversation::Kind::direct, std::nullopt,
                      conversation->avatarMembers.value_or(QList<ChatMember>{})};
        avatar.paint(*painter, QPointF(content.left(), content.center().y() - kAvatarSize / 2), appearance);
        double right = content.right();
        if (conversation->unread) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawEllipse(QRectF(right - kDotSize, content.center().y() - kDotSize / 2, kDotSize, kDotSize));
            right -= kDotSize + 3;
        }
        // With content 200 wide, the title starts at 33 and ends at 197, or at 188 when the dot
        // and its gap take another 9. The width is held at 0 or more for a sidebar too narrow for
        // any title.
        const QRectF titleRect(content.left() + kAvatarSize + 9, content.top(),
                               std::max(0.0, right - 3 - (content.left() + kAvatarSize + 9)), content.height());
        painter->setFont(titleFont(row.textScale, conversation->unread));
        painter->setPen(foreground);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetricsF(painter->font()).elidedText(conversation->title, Qt::ElideRight,
                                                                    titleRect.width()));
    } else if (const auto *toggle = std::get_if<SidebarEntries::SpacesToggle>(&row.entry.value)) {
        const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
        const QRectF content = rect.adjusted(10, 5, -10, -5);
        const QFont font = toggleFont();
        // The arrow follows the font: a height of 15 makes it 12 wide, and the text starts 18 from
        // the left edge of the content.
        const double symbolSize = QFontMetricsF(font).height() * 0.8;
        Symbol::paint(*painter,
                      QRectF(content.left(), content.center().y() - symbolSize / 2, symbolSize, symbolSize),
                      toggle->expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), secondary);
        painter->setFont(font);
        painter->setPen(secondary);
        painter->drawText(content.adjusted(symbolSize + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          SidebarEntryRow::toggleText(*toggle));
    }
    // Undoes the font, pen, brush and antialiasing set above, so they do not carry over to
    // whatever is drawn next with this painter.
    painter->restore();
}

} // namespace orvane
