#pragma once

#include "App/Reactions/ReactionEmoji.h"

#include <QAbstractButton>

class QVariantAnimation;

namespace orvane {

// One cell of the reaction picker: the emoji at 24 points in a 36-point rounded square, tinted
// with the accent while the user has reacted with it, washed faintly while the pointer is over
// it. The emoji is drawn from a kept image. Arrow keys and Return go on to the picker, which
// moves the focus and chooses.
class EmojiChoice final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSide = 36;

    EmojiChoice(ReactionEmoji emoji, bool selected, QWidget *parent = nullptr);

    // Another entry in the same place; repaints only when the entry or its mark changed.
    void setChoice(ReactionEmoji emoji, bool selected);

    [[nodiscard]] const ReactionEmoji &emoji() const { return m_emoji; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] bool isHovered() const { return m_hover; }
    // "Selected" or "Not selected", for assistive technology.
    [[nodiscard]] QString accessibleValue() const;

    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

Q_SIGNALS:
    void focusReceived();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &position) const override;

private:
    void setHover(bool hover);

    ReactionEmoji m_emoji;
    bool m_selected;
    bool m_hover = false;
    // How far the hover wash has faded in, 0 to 1.
    double m_wash = 0;
    QVariantAnimation *m_fade = nullptr;
};

} // namespace orvane
