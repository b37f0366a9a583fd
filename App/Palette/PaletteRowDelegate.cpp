/*
 * Measures and paints the palette's rows, asking the results model for each row's kind, content
 * and highlight. The height of a row and the insets used to paint it come from the same padding
 * constants, so changing one moves both. Each row's height includes the gap below it, which
 * painting takes off again before it draws anything. Within a row the fixed parts at the left and
 * right edges are placed first, and the title gets the width left between them.
 */
#include "App/Palette/PaletteRowDelegate.h"

#include "App/Palette/PaletteResultsModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Avatar.h"
#include "App/Widgets/ShortcutLabel.h"
#include "App/Widgets/Symbol.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double kRowPadding = 11;
constexpr double kHeaderPadding = 12;
constexpr double kEmptyPadding = 20;
constexpr double kAvatarSize = 26;
constexpr double kSymbolFrame = 30;
constexpr double kCornerRadius = 7;

QFont headerFont() {
    QFont font = systemFont(9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}
QFont titleFont() {
    return systemFont(13);
}
QFont captionFont() {
    return systemFont(10);
}

double lineHeight(const QFont &font) {
    // Rounded up to a whole number. The paddings are whole too, so the int conversions in heights
    // cut nothing off.
    return std::ceil(QFontMetricsF(font).height());
}

} // namespace

PaletteRowDelegate::PaletteRowDelegate(const PaletteResultsModel &rows, QObject *parent)
    : RowListDelegate(parent), m_rows(rows) {}

const PaletteRowDelegate::Heights &PaletteRowDelegate::heights() const {
    if (!m_heights) {
        const double title = lineHeight(titleFont());
        // For an item whose title line is no taller than the 26 avatar: 26 + 2 * 11 = 48, plus the
        // spacing of 3, makes 51.
        m_heights = Heights{int(lineHeight(headerFont()) + 2 * kHeaderPadding) + kRowSpacing,
                            int(std::max(kAvatarSize, title) + 2 * kRowPadding) + kRowSpacing,
                            int(title + 2 * kEmptyPadding) + kRowSpacing};
    }
    return *m_heights;
}

int PaletteRowDelegate::rowHeight(int row) const {
    switch (m_rows.kind(row)) {
    case PaletteResultsModel::Kind::header:
        return heights().header;
    case PaletteResultsModel::Kind::conversation:
    case PaletteResultsModel::Kind::action:
        return heights().item;
    case PaletteResultsModel::Kind::empty:
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path.
        break;
    }
    return heights().empty;
}

void PaletteRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const int row = index.row();
    const Appearance appearance = appearanceOf(option.widget);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    const QColor accent = tokens.accent.resolved(appearance);
    const QColor primary = tokens.primary.resolved(appearance);
    // Takes off the spacing that heights added, so the highlight plate does not touch the row
    // below.
    const QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -kRowSpacing);
    // The view uses one painter for its rows, so the pen, brush, font and hints set here must be
    // undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Painted before the content, which has to lie on top of the plate.
    if (m_rows.isHighlighted(row)) {
        QColor plate = accent;
        plate.setAlphaF(0.12f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(plate);
        painter->drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    }
    const auto drawTitle = [&](const QRectF &area, const QString &title) {
        painter->setFont(titleFont());
        painter->setPen(primary);
        // The title is cut with an ellipsis to the width of its area, measured in the font just
        // set on the painter.
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetricsF(painter->font()).elidedText(title, Qt::ElideRight, area.width()));
    };

    switch (m_rows.kind(row)) {
    case PaletteResultsModel::Kind::header:
        painter->setFont(headerFont());
        painter->setPen(hierarchicalColor(Hierarchy::tertiary, appearance));
        painter->drawText(rect.adjusted(kHeaderPadding, kHeaderPadding, -kHeaderPadding, -kHeaderPadding),
                          Qt::AlignLeft | Qt::AlignVCenter, m_rows.headerText(row));
        break;
    case PaletteResultsModel::Kind::conversation: {
        const Conversation &conversation = m_rows.conversation(row);
        const QRectF content = rect.adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
        Avatar avatar{conversation.title, kAvatarSize, conversation.kind != Conversation::Kind::direct, std::nullopt,
                      conversation.avatarMembers.value_or(QList<ChatMember>{})};
        // Half the avatar's size above the centre line puts it in the vertical middle of the row.
        avatar.paint(*painter, QPointF(content.left(), content.center().y() - kAvatarSize / 2), appearance);
        double right = content.right();
        if (conversation.unread) {
            const QString unread = tr("Unread");
            painter->setFont(captionFont());
            painter->setPen(accent);
            const double width = QFontMetricsF(captionFont()).horizontalAdvance(unread);
            painter->drawText(QRectF(right - width, content.top(), width, content.height()),
                              Qt::AlignRight | Qt::AlignVCenter, unread);
            // The title ends 12 before the "Unread" text. Without that text it may run to the
            // right edge of the content.
            right -= width + 12;
        }
        const double left = content.left() + kAvatarSize + 12;
        // In a very narrow row the left edge can pass the right one; the width then stays at 0
        // rather than going negative.
        drawTitle(QRectF(left, content.top(), std::max(0.0, right - left), content.height()), conversation.title);
        break;
    }
    case PaletteResultsModel::Kind::action: {
        const CommandPaletteAction &action = m_rows.action(row);
        const QRectF content = rect.adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
        // The 16 wide symbol sits in the middle of its 30 wide frame: 7 + 16 + 7.
        Symbol::paint(*painter, QRectF(content.left() + 7, content.center().y() - 8, 16, 16), action.symbol, primary);
        const QSizeF plateSize = ShortcutLabel::plateSize(action.shortcut);
        const QRectF plate(content.right() - plateSize.width(), content.center().y() - plateSize.height() / 2,
                           plateSize.width(), plateSize.height());
        ShortcutLabel::paint(*painter, plate, action.shortcut, appearance);
        // 30 + 8 = 38 from the content's edge, the same as 26 + 12 for conversations, so the
        // titles of both sections line up.
        const double left = content.left() + kSymbolFrame + 8;
        drawTitle(QRectF(left, content.top(), std::max(0.0, plate.left() - 8 - left), content.height()), action.title);
        break;
    }
    case PaletteResultsModel::Kind::empty:
        painter->setFont(titleFont());
        painter->setPen(hierarchicalColor(Hierarchy::secondary, appearance));
        // The same inset that the height of the empty row was computed with, which leaves one
        // title line of room.
        painter->drawText(rect.adjusted(kEmptyPadding, kEmptyPadding, -kEmptyPadding, -kEmptyPadding),
                          Qt::AlignCenter, PaletteResultsModel::emptyText());
        break;
    }
    painter->restore();
}

} // namespace orvane
