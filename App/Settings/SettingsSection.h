#pragma once

#include "App/Widgets/ThemedLabel.h"

#include <QWidget>

class QVBoxLayout;

namespace orvane {

// One titled group of the settings form: its header above a rounded panel in the theme's surface
// colour, holding the rows one under another.
class SettingsSection final : public QWidget {
    Q_OBJECT

public:
    // The text styles of the form, in logical pixels.
    static constexpr double kBodySize = 13;
    static constexpr double kCaptionSize = 11;
    static constexpr double kCaption2Size = 10;

    SettingsSection(const QString &title, QWidget *parent = nullptr);

    // A row of a label and a control at the trailing edge.
    void addRow(const QString &label, QWidget *control);
    // A row that is the widget itself.
    void addWidget(QWidget *widget);
    // Wrapped caption text in the secondary colour.
    ThemedLabel *addFootnote(const QString &text, double size = kCaptionSize);

    // Text in the primary colour.
    [[nodiscard]] static ThemedLabel *primaryLabel(const QString &text, double size, QWidget *parent);
    // Wrapped text in the secondary colour.
    [[nodiscard]] static ThemedLabel *secondaryLabel(const QString &text, double size, QWidget *parent);

private:
    QWidget *m_panel;
    QVBoxLayout *m_rows;
};

} // namespace orvane
