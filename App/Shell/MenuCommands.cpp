/*
 * Fills the menu bar and binds its items to model flags, model operations or callbacks of the
 * application. refresh works out afresh which items are enabled when one of the subscribed model
 * signals arrives; a change in the operations or views alone does not trigger it. An event filter
 * on the whole application handles the keys that the shortcuts alone would miss. The object
 * belongs to the menu bar and keeps references to the model, operations and views, which therefore
 * have to outlive it.
 */
#include "App/Shell/MenuCommands.h"

#include "App/AppModel/AppModel.h"
#include "App/Operations/ModelOperations.h"
#include "App/Shell/EditMenu.h"
#include "App/Shell/ShellViews.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace orvane {

// Creates the actions before it connects signals or calls refresh, since refresh dereferences
// them. `quit` and `about` are called without a test and refresh does not disable their items, so
// both must be set; the other two callbacks may be empty.
MenuCommands::MenuCommands(AppModel &model, const ModelOperations &operations, const ShellViews &views,
                           ApplicationActions application, QMenuBar &menuBar)
    : QObject(&menuBar), m_menuBar(menuBar), m_model(model), m_operations(operations), m_views(views),
      m_application(std::move(application)) {
    QMenu &file = *menuBar.addMenu(QStringLiteral("&File"));
    m_newDM = add(file, QStringLiteral("New Direct Message…"), QKeySequence(Qt::CTRL | Qt::Key_N),
                  [this] { m_model.setNewDMSheet(true); });
    m_settings = add(file, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        if (m_application.showSettings)
            m_application.showSettings();
    });
    file.addSeparator();
    m_quit = add(file, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { m_application.quit(); });
    // Quitting is the application's, not the window's: Ctrl+Q also ends it from the settings window.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);

    // EditMenu keeps its own actions, so action("Paste") on this object gives null.
    new EditMenu(*menuBar.addMenu(QStringLiteral("&Edit")));

    QMenu &conversation = *menuBar.addMenu(QStringLiteral("&Conversation"));
    m_jump = add(conversation, QStringLiteral("Jump to Conversation…"), QKeySequence(Qt::CTRL | Qt::Key_K),
                 [this] { m_model.setPalette(true); });
    m_searchConversation = add(conversation, QStringLiteral("Search Conversation…"), QKeySequence(Qt::CTRL | Qt::Key_F),
                               [this] { m_operations.openSearch(false); });
    m_searchAll = add(conversation, QStringLiteral("Search All Conversations…"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { m_operations.openSearch(true); });
    conversation.addSeparator();
    m_attach = add(conversation, QStringLiteral("Attach File…"), QKeySequence(Qt::CTRL | Qt::Key_U),
                   [this] { m_operations.chooseAttachment(); });
    m_send = add(conversation, QStringLiteral("Send Message"), QKeySequence(Qt::CTRL | Qt::Key_Return),
                 [this] { m_operations.send(); });
    m_refresh = add(conversation, QStringLiteral("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R),
                    [this] { m_operations.refresh(); });
    conversation.addSeparator();
    m_previousUnread = add(conversation, QStringLiteral("Previous Unread"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up),
                           [this] { m_operations.selectAdjacentConversation(-1); });
    m_nextUnread = add(conversation, QStringLiteral("Next Unread"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down),
                       [this] { m_operations.selectAdjacentConversation(+1); });
    conversation.addSeparator();
    m_favorite = add(conversation, QStringLiteral("Add to Favorites"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                     [this] {
                         // The selection is read when the item is triggered, and an empty one does
                         // nothing.
                         if (m_model.selectedID())
                             m_operations.toggleFavorite(*m_model.selectedID());
                     });
    m_closeThread = add(conversation, QStringLiteral("Close Thread"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
                        [this] { m_model.startClosingThread(); });

    QMenu &meeting = *menuBar.addMenu(QStringLiteral("&Meeting"));
    m_meetingActions = add(meeting, QStringLiteral("Meeting Actions…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                           [this] { m_model.setMeetingSheet(true); });
    m_openMeeting = add(meeting, QStringLiteral("Open a Meeting…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J),
                        [this] { m_model.setJoinSheet(true); });

    QMenu &help = *menuBar.addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("About Velquor"), {}, [this] { m_application.about(); });
    m_checkForUpdates = add(help, QStringLiteral("Check for Updates…"), {}, [this] {
        if (m_application.checkForUpdates)
            m_application.checkForUpdates();
    });

    // State that refresh reads needs its signal here: without threadChanged, for instance, Close
    // Thread would keep its old enabled state. The signals must share one signature, or the type
    // of the list cannot be deduced.
    for (auto signal : {&AppModel::accountChanged, &AppModel::conversationsChanged, &AppModel::selectedIDChanged,
                        &AppModel::threadChanged, &AppModel::signingOutChanged, &AppModel::paletteChanged,
                        &AppModel::draftTextChanged, &AppModel::stagedFileChanged})
        connect(&model, signal, this, &MenuCommands::refresh);
    refresh();
    QCoreApplication::instance()->installEventFilter(this);
}

// Treats two kinds of event. A ShortcutOverride asks the focused widget whether it wants the key;
// returning true keeps the question from the widget, so the key goes on to the menu's shortcut. A
// KeyPress is taken only for Ctrl+Q. Everything else passes with false.
bool MenuCommands::eventFilter(QObject *watched, QEvent *event) {
    const bool keyPress = event->type() == QEvent::KeyPress;
    if ((!keyPress && event->type() != QEvent::ShortcutOverride) || !watched->isWidgetType())
        return false;
    // Both event types let through above are QKeyEvents, so the cast holds.
    const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
    if (keyPress) {
        // A sheet over the window blocks the window's shortcuts, Ctrl+Q among them, so its press arrives
        // as a key: quitting stays one keystroke away with a sheet open.
        if (pressed != m_quit->shortcut() || !m_quit->isEnabled())
            return false;
        m_quit->trigger();
        // Consumed here, or the press could be passed on to parent widgets and reach this filter
        // again.
        return true;
    }
    // Desktop key themes give text fields Ctrl+K and Ctrl+U; here they are the window's commands.
    auto *widget = static_cast<QWidget *>(watched);
    // Fields in other windows keep these keys: Ctrl+K in a text field of the main window goes to
    // the Jump item, while in a dialog it stays with the field.
    return widget->window() == m_menuBar.window() && reservedShortcuts().contains(pressed);
}

// Creates an item, owned by its menu, and records it in m_actions, where action() looks it up.
// `run` is wrapped because triggered passes a checked flag that it does not take.
QAction *MenuCommands::add(QMenu &menu, const QString &label, const QKeySequence &shortcut, std::function<void()> run) {
    QAction *action = menu.addAction(label);
    action->setShortcut(shortcut);
    // The shortcuts work wherever the focus is in the window, also inside a text field.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions.append(action);
    return action;
}

// Compares the whole current text, including "…". The favourites item changes its label, so it is
// found only under the one it has now; favoriteAction() reaches it under either.
QAction *MenuCommands::action(const QString &label) const {
    for (QAction *action : m_actions) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

// No selected conversation gives "Add to Favorites" and false; a favourite one gives "Remove from
// Favorites" and true.
std::pair<QString, bool> MenuCommands::favoriteItem(const AppModel &model) {
    const Conversation *selected = model.selectedConversation();
    const QString label = selected && selected->favorite ? QStringLiteral("Remove from Favorites")
                                                         : QStringLiteral("Add to Favorites");
    return {label, selected != nullptr};
}

// These repeat the shortcuts of Jump to Conversation and Attach File; a change to either has to be
// made in both places.
QList<QKeySequence> MenuCommands::reservedShortcuts() {
    return {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::Key_U)};
}

// Some items need two things at once: New Direct Message needs an account and a view, Send Message
// an operation and a model that can send. An empty std::function converts to false, so an item
// whose operation is absent is disabled instead of throwing when chosen.
void MenuCommands::refresh() {
    const auto &ops = m_operations;
    const AppWindows windows = m_views.windows();
    m_newDM->setEnabled(m_model.account().has_value() && windows.testFlag(AppWindow::newDMSheet));
    m_settings->setEnabled(bool(m_application.showSettings));
    m_checkForUpdates->setEnabled(bool(m_application.checkForUpdates));
    m_jump->setEnabled(windows.testFlag(AppWindow::commandPalette));
    m_searchConversation->setEnabled(windows.testFlag(AppWindow::search) && bool(ops.openSearch));
    m_searchAll->setEnabled(windows.testFlag(AppWindow::search) && bool(ops.openSearch));
    m_attach->setEnabled(bool(ops.chooseAttachment));
    m_refresh->setEnabled(bool(ops.refresh));
    m_send->setEnabled(bool(ops.send) && m_model.canSend());
    m_previousUnread->setEnabled(bool(ops.selectAdjacentConversation));
    m_nextUnread->setEnabled(bool(ops.selectAdjacentConversation));
    const auto [favoriteLabel, listed] = favoriteItem(m_model);
    m_favorite->setText(favoriteLabel);
    m_favorite->setEnabled(listed && bool(ops.toggleFavorite));
    m_closeThread->setEnabled(m_model.thread().has_value());
    m_meetingActions->setEnabled(windows.testFlag(AppWindow::meetingSheet));
    m_openMeeting->setEnabled(windows.testFlag(AppWindow::joinSheet));
}

} // namespace orvane
