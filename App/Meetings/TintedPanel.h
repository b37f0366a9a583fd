#pragma once

#include "App/Theme/Appearance.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace orvane {

// A rounded area filled with a colour worked out when it paints, behind whatever it holds: the
// link card, the share row and the people chips. A radius of kCapsule rounds the ends fully.
class TintedPanel : public QWidget {
    Q_OBJECT

public:
    using Fill = std::function<QColor(Appearance)>;
    static constexpr qreal kCapsule = -1;

    TintedPanel(Fill fill, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fill m_fill;
    qreal m_radius;
};

} // namespace orvane
