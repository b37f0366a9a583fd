#pragma once

#include "App/Widgets/CardShadow.h"

#include <QWidget>

#include <optional>

namespace orvane {

class AppModel;
class Clock;
class PaintHold;

// The command palette over the whole window: a dimmed backdrop and the palette's card near the
// top. It is always there and only shown while the model's palette flag is on, appearing and
// disappearing at once. A click on the backdrop closes the palette and gives the composer the
// focus back; a click on the card does not. When the palette closes to open another
// conversation, the window is not painted until that conversation is selected (at most
// kSwitchPaintBound): the palette goes and the conversation comes in one paint, instead of a
// paint of the conversation being left in between.
class PaletteOverlay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardTopInset = 48;
    static constexpr int kCornerRadius = 12;
    static constexpr double kSwitchPaintBound = 0.1;

    // `card` is the palette view, or null while there is none. `clock` times the bound.
    PaletteOverlay(AppModel &model, QWidget *card, Clock &clock, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void placeCard();
    void holdPaintUntilSelected(const QString &conversationID);
    void followSelection();

    AppModel &m_model;
    QWidget *m_card;
    PaintHold *m_paintHold;
    CardShadow m_cardShadow;
    // The conversation whose selection ends the paint hold.
    std::optional<QString> m_awaitedConversation;
};

} // namespace orvane
