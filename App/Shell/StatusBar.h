#pragma once

#include <QWidget>

namespace orvane {

class AppModel;
class ThemedLabel;

// The foot of the detail column: a dot that shows whether the network is there, the model's
// status line and the palette's shortcut.
class StatusBar final : public QWidget {
    Q_OBJECT

public:
    StatusBar(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] QColor dotColor() const;
    [[nodiscard]] QString statusText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    QWidget *m_dot;
    ThemedLabel *m_status;
    ThemedLabel *m_hint;
};

} // namespace orvane
