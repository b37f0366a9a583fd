#pragma once

#include <QPushButton>

namespace orvane {

// The sheets' primary action: a filled button in the theme's accent colour with its label in the
// on-accent colour, both worked out when it paints; dimmed while disabled. It is never a dialog's
// default button by itself: a sheet that wants Return to press it says so.
class AccentButton final : public QPushButton {
    Q_OBJECT

public:
    explicit AccentButton(const QString &text, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvane
