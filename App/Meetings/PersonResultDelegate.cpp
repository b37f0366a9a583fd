/*
 * Places everything in a row by hand from its rectangle: a symbol at the left, a plus at the right
 * and two elided lines of text between them. The constructor measures both fonts once, and paint()
 * uses the same fonts, gap and padding, so the lines fit the height that rowHeight() reports. The
 * model is held by reference and read at each paint, so it must outlive the delegate.
 */
#include "App/Meetings/PersonResultDelegate.h"

#include "App/Meetings/PeopleResultsModel.h"
#include "App/Meetings/SheetView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace orvane {

namespace {
constexpr int kVerticalPadding = 9;
constexpr int kSpacing = 10;
constexpr int kLineGap = 2;
constexpr int kSymbolSize = 17;
constexpr int kPlusSize = 12;
} // namespace

PersonResultDelegate::PersonResultDelegate(const PeopleResultsModel &people, QObject *parent)
    : RowListDelegate(parent), m_people(people), m_nameFont(systemFont(SheetView::kBodySize)),
      m_addressFont(systemFont(SheetView::kCaptionSize)) {
    // The taller of symbol and text decides. With font heights of 16 and 13, the text takes 16 + 2
    // + 13 = 31, more than 17, and the row is 18 + 31 = 49.
    const int lines = QFontMetrics(m_nameFont).height() + kLineGap + QFontMetrics(m_addressFont).height();
    m_rowHeight = 2 * kVerticalPadding + std::max(kSymbolSize, lines);
}

int PersonResultDelegate::rowHeight(int) const {
    return m_rowHeight;
}

void PersonResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const ChatPerson &person = m_people.person(index.row());
    const Appearance appearance = appearanceOf(option.widget);
    // The view paints its rows with one painter, so without save() and restore() the dimming of a
    // disabled row would carry over to the next.
    painter->save();
    if (!option.state.testFlag(QStyle::State_Enabled))
        painter->setOpacity(0.45);
    const QRect row = option.rect.adjusted(0, kVerticalPadding, 0, -kVerticalPadding);
    const QColor accent = AppThemeManager::shared().tokens().accent.resolved(appearance);
    const QRect symbol(row.left(), row.center().y() - kSymbolSize / 2, kSymbolSize, kSymbolSize);
    Symbol::paint(*painter, symbol, QStringLiteral("person.crop.circle"), accent);
    const QRect plus(row.right() - kPlusSize, row.center().y() - kPlusSize / 2, kPlusSize, kPlusSize);
    Symbol::paint(*painter, plus, QStringLiteral("plus"), hierarchicalColor(Hierarchy::secondary, appearance));

    // QRect::right() is the last pixel inside, hence the + 1: a symbol at 0 covers 0 to 16, and
    // the text starts at 27.
    const int textLeft = symbol.right() + 1 + kSpacing;
    // In a row 300 wide, plus.left() is 299 - 12 = 287, which leaves 287 - 10 - 27 = 250 for the
    // text.
    const int textWidth = plus.left() - kSpacing - textLeft;
    const QFontMetrics name(m_nameFont);
    const QFontMetrics address(m_addressFont);
    const int textTop = row.center().y() - (name.height() + kLineGap + address.height()) / 2;
    painter->setFont(m_nameFont);
    painter->setPen(hierarchicalColor(Hierarchy::primary, appearance));
    painter->drawText(QRect(textLeft, textTop, textWidth, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      name.elidedText(person.name, Qt::ElideRight, textWidth));
    painter->setFont(m_addressFont);
    painter->setPen(hierarchicalColor(Hierarchy::secondary, appearance));
    painter->drawText(QRect(textLeft, textTop + name.height() + kLineGap, textWidth, address.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      address.elidedText(PeopleResultsModel::addressText(person), Qt::ElideRight, textWidth));
    painter->restore();
}

} // namespace orvane
