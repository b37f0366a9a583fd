/*
 * Sets up a column of fixed width and makes the labels, button and indicator that sheets share.
 * The factory methods make the sheet the parent, which owns the widget, but do not add it to the
 * column: the caller chooses its place. The warning label and the progress indicator start hidden,
 * and showText() can later set a label's text and visibility together.
 */
#include "App/Meetings/SheetView.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/Typography.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

SheetView::SheetView(int width, int spacing, const QString &title, QWidget *parent)
    : QWidget(parent), m_width(width), m_column(new QVBoxLayout(this)) {
    setWindowTitle(title);
    setFixedWidth(width);
    m_column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_column->setSpacing(spacing);
}

QSize SheetView::sizeHint() const {
    // Wrapped labels need more lines in less width, so the height is asked for at the sheet's own
    // width.
    return {m_width, m_column->heightForWidth(m_width)};
}

// window() is the top-level ancestor, so a sheet placed inside a larger window would close all of
// that window.
void SheetView::dismiss() {
    // The window may already be closing, when the model lowered the flag first.
    if (window()->isVisible())
        window()->close();
}

ThemedLabel *SheetView::titleLabel(const QString &text) {
    auto *label = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                  text, this);
    label->setFont(systemFont(kTitle2Size, QFont::DemiBold));
    label->setWordWrap(true);
    return label;
}

ThemedLabel *SheetView::secondaryLabel(const QString &text, double size) {
    auto *label = new ThemedLabel(
        [](Appearance appearance) { return hierarchicalColor(Hierarchy::secondary, appearance); }, text, this);
    label->setFont(systemFont(size));
    label->setWordWrap(true);
    return label;
}

ThemedLabel *SheetView::warningLabel() {
    auto *label = new ThemedLabel([](Appearance appearance) { return chatWarning().resolved(appearance); }, {}, this);
    label->setFont(systemFont(kCaptionSize));
    label->setWordWrap(true);
    // A hidden widget takes no room in a layout, so the sheet has no gap until there is a warning.
    label->hide();
    return label;
}

ThemedLabel *SheetView::accentLabel(double size, QFont::Weight weight) {
    auto *label = new ThemedLabel(
        [](Appearance appearance) { return AppThemeManager::shared().tokens().accent.resolved(appearance); }, {},
        this);
    label->setFont(systemFont(size, weight));
    label->setWordWrap(true);
    return label;
}

QPushButton *SheetView::makeCancelButton() {
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // In a dialog, push buttons are auto-default, and Return could otherwise press Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SheetView::dismiss);
    return cancel;
}

QProgressBar *SheetView::progressIndicator() {
    auto *indicator = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes Qt show a busy bar with no percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(32, 6);
    indicator->hide();
    return indicator;
}

void SheetView::showText(QLabel &label, const std::optional<QString> &text) {
    label.setText(text.value_or(QString()));
    // Only nullopt hides the label: an empty string that is present still shows it, as a blank
    // line.
    label.setVisible(text.has_value());
}

} // namespace orvane
