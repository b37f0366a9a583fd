#pragma once

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace orvane {

class AppModel;
struct ModelOperations;
struct ShellViews;

// Everything the menu bar offers: File, Conversation, Meeting and Help. Each item's label and
// enabled state follow the model at once; an item whose view or operation is not in this build
// stays disabled. The actions keep no state, and those that await the model start a task that
// nobody keeps. Main thread only.
class MenuCommands final : public QObject {
    Q_OBJECT

public:
    struct ApplicationActions {
        std::function<void()> quit;
        // Absent while there is no settings view.
        std::function<void()> showSettings;
        std::function<void()> about;
        // Absent while there is no updater.
        std::function<void()> checkForUpdates;
    };

    MenuCommands(AppModel &model, const ModelOperations &operations, const ShellViews &views,
                 ApplicationActions application, QMenuBar &menuBar);

    // By label, e.g. "Next Unread"; null when there is none.
    [[nodiscard]] QAction *action(const QString &label) const;
    [[nodiscard]] QAction *favoriteAction() const { return m_favorite; }

    // The favourites item's label for the selection, and whether the selection is listed.
    [[nodiscard]] static std::pair<QString, bool> favoriteItem(const AppModel &model);
    // The shortcuts a text field would otherwise take for itself.
    [[nodiscard]] static QList<QKeySequence> reservedShortcuts();

protected:
    // Keeps text fields from claiming the reserved shortcuts in this window, and lets Ctrl+Q quit
    // while a sheet blocks the window.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *add(QMenu &menu, const QString &label, const QKeySequence &shortcut, std::function<void()> run);
    void refresh();

    QMenuBar &m_menuBar;
    AppModel &m_model;
    const ModelOperations &m_operations;
    const ShellViews &m_views;
    ApplicationActions m_application;
    QList<QAction *> m_actions;
    QAction *m_quit = nullptr;
    QAction *m_newDM = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_jump = nullptr;
    QAction *m_searchConversation = nullptr;
    QAction *m_searchAll = nullptr;
    QAction *m_attach = nullptr;
    QAction *m_send = nullptr;
    QAction *m_refresh = nullptr;
    QAction *m_previousUnread = nullptr;
    QAction *m_nextUnread = nullptr;
    QAction *m_favorite = nullptr;
    QAction *m_closeThread = nullptr;
    QAction *m_meetingActions = nullptr;
    QAction *m_openMeeting = nullptr;
};

} // namespace orvane
