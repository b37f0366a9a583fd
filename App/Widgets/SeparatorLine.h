#pragma once

#include <QWidget>

namespace orvane {

// A one-pixel horizontal line in the desktop's separator colour at half strength, between the
// parts of a column or a card.
class SeparatorLine final : public QWidget {
    Q_OBJECT

public:
    explicit SeparatorLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvane
