/*
 * Builds one settings group as a header above a painted panel, whose vertical layout receives rows
 * in the order they are added. Controls passed in are reparented to the panel, which then owns
 * them and deletes them with the section. Colours are looked up from the current theme when
 * needed: labels hold a function of the appearance, and the panel asks again at each paint.
 */
#include "App/Settings/SettingsSection.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Draws the rounded surface behind the rows.
class SectionPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // No colour is cached here, so a repaint is enough to pick up a changed surface token.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppThemeManager::shared().tokens().surface.resolved(this));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

SettingsSection::SettingsSection(const QString &title, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    ThemedLabel *header = secondaryLabel(title, kBodySize, this);
    // Replaces the regular-weight font that secondaryLabel() has just set, so it has to come after
    // that call.
    header->setFont(systemFont(kBodySize, QFont::DemiBold));
    header->setAccessibleName(title);
    column->addWidget(header);
    m_panel = new SectionPanel(this);
    m_rows = new QVBoxLayout(m_panel);
    // The outer column has no margins, so a section 300 wide leaves 300 - 12 - 12 = 276 for each
    // row.
    m_rows->setContentsMargins(12, 10, 12, 10);
    m_rows->setSpacing(8);
    column->addWidget(m_panel);
}

// The control must not be null, as it is dereferenced here. The label text also becomes its
// accessible name, replacing one set earlier by the caller.
void SettingsSection::addRow(const QString &label, QWidget *control) {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    ThemedLabel *name = primaryLabel(label, kBodySize, m_panel);
    name->setBuddy(control);
    row->addWidget(name);
    // Takes up the spare width, which keeps the label leading and the control trailing.
    row->addStretch(1);
    control->setParent(m_panel);
    control->setAccessibleName(label);
    row->addWidget(control);
    m_rows->addLayout(row);
}

void SettingsSection::addWidget(QWidget *widget) {
    widget->setParent(m_panel);
    m_rows->addWidget(widget);
}

ThemedLabel *SettingsSection::addFootnote(const QString &text, double size) {
    ThemedLabel *label = secondaryLabel(text, size, m_panel);
    m_rows->addWidget(label);
    return label;
}

ThemedLabel *SettingsSection::primaryLabel(const QString &text, double size, QWidget *parent) {
    auto *label = new ThemedLabel(
        [](Appearance appearance) { return AppThemeManager::shared().tokens().primary.resolved(appearance); }, text,
        parent);
    label->setFont(systemFont(size));
    return label;
}

ThemedLabel *SettingsSection::secondaryLabel(const QString &text, double size, QWidget *parent) {
    auto *label = new ThemedLabel(
        [](Appearance appearance) { return hierarchicalColor(Hierarchy::secondary, appearance); }, text, parent);
    label->setFont(systemFont(size));
    // Wrapping lets long text grow downwards within the panel's width instead of forcing the panel
    // wider.
    label->setWordWrap(true);
    return label;
}

} // namespace orvane
