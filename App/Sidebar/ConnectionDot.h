#pragma once

#include "App/Theme/DynamicColor.h"

#include <QWidget>

namespace orvane {

// The footer's 5-point connection dot, in a colour resolved when it is drawn.
class ConnectionDot final : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionDot(QWidget *parent = nullptr);

    [[nodiscard]] const DynamicColor &colour() const { return m_colour; }
    void setColour(const DynamicColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DynamicColor m_colour;
};

} // namespace orvane
