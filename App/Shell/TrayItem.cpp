/*
 * Keeps a tray icon in step with the model's setting and the desktop's tray. The menu is built
 * once and lives as long as this object, while follow() creates or deletes the icon and may be
 * called repeatedly. Menu choices and icon clicks go to the callbacks given at construction.
 */
#include "App/Shell/TrayItem.h"

#include "App/AppModel/AppModel.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace orvane {

TrayItem::TrayItem(AppModel &model, Actions actions, std::function<bool()> trayAvailable, QObject *parent)
    : QObject(parent), m_model(model), m_actions(std::move(actions)), m_trayAvailable(std::move(trayAvailable)),
      m_menu(std::make_unique<QMenu>()) {
    m_menu->addAction(QStringLiteral("Show Velquor"), this, [this] { m_actions.showMainWindow(); });
    // canShow() is asked once, here, so the model must know its windows before the tray item is
    // made.
    m_menu->addAction(QStringLiteral("Jump to Conversation"), this, [this] { m_actions.jumpToConversation(); })
        ->setEnabled(model.canShow(AppWindow::commandPalette));
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Velquor"), this, [this] { m_actions.quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(&model, &AppModel::keepInMenuBarChanged, this, &TrayItem::follow);
    follow();
}

TrayItem::~TrayItem() = default;

bool TrayItem::isShown() const {
    return m_icon && m_icon->isVisible();
}

void TrayItem::follow() {
    const bool wanted = m_model.keepInMenuBar() && m_trayAvailable();
    if (!wanted) {
        // The icon does not own its context menu, so the menu survives for the next icon. Clearing
        // the pointer lets isShown() and a later call see that none exists.
        delete m_icon;
        m_icon = nullptr;
        return;
    }
    if (m_icon)
        return;
    m_icon = new QSystemTrayIcon(QIcon::fromTheme(QStringLiteral("velquor"),
                                                  QIcon::fromTheme(QStringLiteral("internet-group-chat"))),
                                 this);
    m_icon->setToolTip(QStringLiteral("Velquor"));
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_actions.showMainWindow();
    });
    m_icon->show();
}

} // namespace orvane
