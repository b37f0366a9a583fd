#pragma once

#include "App/Theme/Appearance.h"

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

#include <functional>

namespace orvane {

// A button drawn as its text alone, in a colour worked out when it paints (an accent or link
// colour that follows light and dark), around a fixed padding. Disabled, the text is drawn in the
// tertiary style. Text is plain, but "&" marks a mnemonic as on every button: write "&&" for
// an ampersand.
class TextLinkButton final : public QAbstractButton {
    Q_OBJECT

public:
    using Colour = std::function<QColor(Appearance)>;

    TextLinkButton(const QString &text, QFont font, Colour colour, QMargins padding, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Colour m_colour;
    QMargins m_padding;
};

} // namespace orvane
