#pragma once

#include <QTimer>
#include <QWidget>

namespace orvane {

// The desktop's small spinning activity indicator: twelve spokes in the secondary style, the
// leading one darkest. It turns only while it is visible.
class ActivityIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityIndicator(int size = 16, QWidget *parent = nullptr);

    [[nodiscard]] bool isTurning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace orvane
