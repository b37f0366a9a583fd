#pragma once

#include <QAbstractButton>

namespace orvane {

// A text button filled with the theme's accent, its text in the colour drawn on the accent; both
// are read when it paints, so it follows the theme and light or dark without being told.
class SearchAccentButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SearchAccentButton(const QString &text, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvane
