#pragma once

#include <QScrollBar>

namespace orvane {

// A scroll bar drawn in the theme's colours at paint time: a rounded thumb on a clear track, light
// or dark as the widget it sits in. The style's own bar follows the desktop palette, which stays
// light inside a window drawn dark. Scroll areas take it with setVerticalScrollBar.
class ThemedScrollBar final : public QScrollBar {
    Q_OBJECT

public:
    explicit ThemedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace orvane
