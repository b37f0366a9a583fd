#pragma once

#include <QWidget>

namespace orvane {

class AppModel;

// The command palette over the whole window: a dimmed backdrop and the palette's card near the
// top. It is always there and only shown while the model's palette flag is on, appearing and
// disappearing at once. A click on the backdrop closes the palette and gives the composer the
// focus back; a click on the card does not.
class PaletteOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardTopInset = 48;
    static constexpr int kCornerRadius = 12;

    // `card` is the palette view, or null while there is none.
    PaletteOverlay(AppModel &model, QWidget *card, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void placeCard();

    AppModel &m_model;
    QWidget *m_card;
};

} // namespace orvane
