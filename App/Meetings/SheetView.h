#pragma once

#include "App/Widgets/ThemedLabel.h"

#include <QWidget>

#include <optional>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace orvane {

// The common shape of the meeting and new-conversation sheets: a column of fixed width with 28
// pixels of padding, its height always that of its content, so the window around it fits it as
// lines come and go. Closing the sheet closes that window, which then reports it.
class SheetView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 28;
    // The layouts' text styles, in logical pixels.
    static constexpr double kTitle2Size = 17;
    static constexpr double kBodySize = 13;
    static constexpr double kCalloutSize = 12;
    static constexpr double kCaptionSize = 10;
    static constexpr double kCaption2Size = 11;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // Closes the window the sheet is shown in.
    void dismiss();

protected:
    SheetView(int width, int spacing, const QString &title, QWidget *parent);

    [[nodiscard]] QVBoxLayout &column() const { return *m_column; }

    // Title 2, semibold, in the primary colour.
    ThemedLabel *titleLabel(const QString &text);
    // Wrapped text in the secondary colour.
    ThemedLabel *secondaryLabel(const QString &text, double size);
    // Failure text: caption size, the warning orange; hidden while empty.
    ThemedLabel *warningLabel();
    // Wrapped text in the accent colour.
    ThemedLabel *accentLabel(double size, QFont::Weight weight = QFont::Normal);
    // "Cancel": closes the sheet, never the default button.
    QPushButton *makeCancelButton();
    // The small indeterminate indicator shown while work runs.
    QProgressBar *progressIndicator();
    // Shows the label with `text`, or hides it for none.
    static void showText(QLabel &label, const std::optional<QString> &text);

private:
    int m_width;
    QVBoxLayout *m_column;
};

} // namespace orvane
