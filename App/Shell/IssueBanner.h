#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace orvane {

class AppModel;

// The model's issue line above the working area, shown while there is one, until the user
// dismisses it or the model clears it.
class IssueBanner final : public QWidget {
    Q_OBJECT

public:
    IssueBanner(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QToolButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    QLabel *m_icon;
    QLabel *m_text;
    QToolButton *m_dismiss;
};

} // namespace orvane
