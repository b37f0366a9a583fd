#include "App/Shell/SettingsScene.h"

#include "App/AppModel/AppModel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

namespace orvane {

SettingsScene::SettingsScene(AppModel &model, ShellViews::Factory view, QWidget &mainWindow, QObject *parent)
    : QObject(parent), m_model(model), m_view(std::move(view)), m_mainWindow(mainWindow) {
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
        // The desktop's close command, for a keyboard that cannot reach the title bar.
        new QShortcut(QKeySequence::Close, m_window.get(), m_window.get(), &QWidget::close);
        m_window->installEventFilter(this);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool SettingsScene::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        // A key comes up to the window only when no control inside took it.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            m_window->close();
            return true;
        }
    } else if (event->type() == QEvent::Close) {
        // After the close is done, and only when nothing refused it.
        QMetaObject::invokeMethod(this, &SettingsScene::returnToMainWindow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void SettingsScene::returnToMainWindow() {
    if (!m_window || m_window->isVisible() || !m_mainWindow.isVisible())
        return;
    m_mainWindow.raise();
    m_mainWindow.activateWindow();
    m_model.setFocusComposer(QUuid::createUuid());
}

} // namespace orvane
