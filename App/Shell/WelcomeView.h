#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvane {

class AppModel;
struct ModelOperations;

// The signed-out start page: the application on the left, and on the right the offer to connect
// a Google Workspace account or to open the demo workspace. It follows the model's busy flag and
// issue line and keeps no state of its own.
class WelcomeView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kConnectPaneMaximumWidth = 430;

    // `operations` outlives the view; its sign-in and demo start run in tasks nobody keeps.
    WelcomeView(AppModel &model, const ModelOperations &operations, QWidget *parent = nullptr);

    [[nodiscard]] QPushButton *connectButton() const { return m_connect; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QPushButton *demoButton() const { return m_demo; }
    [[nodiscard]] QLabel *issueLabel() const { return m_issue; }
    [[nodiscard]] QWidget *connectPane() const { return m_connectPane; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    const ModelOperations &m_operations;
    QWidget *m_connectPane;
    QLabel *m_issue;
    QPushButton *m_connect;
    QWidget *m_spinner;
    QPushButton *m_cancel;
    QPushButton *m_demo;
};

} // namespace orvane
