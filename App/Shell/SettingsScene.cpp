#include "App/Shell/SettingsScene.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace orvane {

SettingsScene::SettingsScene(AppModel &model, ShellViews::Factory view, QObject *parent)
    : QObject(parent), m_model(model), m_view(std::move(view)) {
    current() = this;
}

SettingsScene::~SettingsScene() = default;

QPointer<SettingsScene> &SettingsScene::current() {
    static QPointer<SettingsScene> scene;
    return scene;
}

void SettingsScene::showCurrent() {
    if (SettingsScene *scene = current())
        scene->show();
}

void SettingsScene::show() {
    if (!m_window) {
        m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_window->setObjectName(QStringLiteral("settings-window"));
        m_window->setWindowTitle(QStringLiteral("Settings"));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view(m_model, m_window.get()));
        // Sized before it is first mapped, so the desktop never sees it at another size.
        m_window->adjustSize();
        m_window->setFixedSize(m_window->size());
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace orvane
