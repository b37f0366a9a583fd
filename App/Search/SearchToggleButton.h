#pragma once

#include <QAbstractButton>

namespace orvane {

// A filter switch drawn as a button that stays pressed while on: off, a bordered frame like the
// filter menus; on, filled with the theme's accent and lettered in the colour drawn on it, so
// that on and off never look alike in light or dark. Colours are read when it paints.
class SearchToggleButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SearchToggleButton(const QString &text, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvane
