/*
 * Lays out a name label and a remove button in one row over the fill that TintedPanel paints. A
 * click only emits removeClicked with the stored person: the chip neither hides nor deletes
 * itself, so the listener has to take it away.
 */
#include "App/Meetings/PersonChip.h"

#include "App/Composer/ComposerSymbolButton.h"
#include "App/Meetings/SheetView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QTextDocument>

namespace orvane {

PersonChip::PersonChip(ChatPerson person, QWidget *parent)
    : TintedPanel(
          [](Appearance appearance) {
              // Runs at each paint, so a new accent or appearance shows at the next repaint.
              QColor tint = AppThemeManager::shared().tokens().accent.resolved(appearance);
              tint.setAlphaF(0.08f);
              return tint;
          },
          kCapsule, parent),
      m_person(std::move(person)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    auto *name = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                 m_person.name, this);
    name->setFont(systemFont(SheetView::kCalloutSize));
    row->addWidget(name);

    ComposerSymbolButton::Look look;
    look.symbol = QStringLiteral("xmark.circle.fill");
    look.symbolSize = SheetView::kCalloutSize + 2;
    // The size is made an int before the sum: 12 + 4 gives a 16 pixel button for a 14 pixel
    // symbol.
    look.side = int(SheetView::kCalloutSize) + 4;
    look.foreground = [](const QWidget &button) { return hierarchicalColor(Hierarchy::secondary, appearanceOf(&button)); };
    const QString label = QStringLiteral("Remove ") + m_person.name;
    auto *remove = new ComposerSymbolButton(std::move(look), label, this);
    // Qt guesses whether a tooltip is rich text, so the name is escaped to keep any markup in it
    // literal.
    remove->setToolTip(Qt::convertFromPlainText(label));
    remove->setCursor(Qt::PointingHandCursor);
    m_remove = remove;
    row->addWidget(remove);
    connect(remove, &QAbstractButton::clicked, this, [this] { emit removeClicked(m_person); });
}

} // namespace orvane
