#pragma once

#include <QWidget>

namespace orvane {

// What lies behind the sidebar: the theme's surface colour, resolved at every paint. Takes no
// clicks, so it can sit under the sidebar's content.
class NativeSidebarBackground final : public QWidget {
    Q_OBJECT

public:
    explicit NativeSidebarBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvane
