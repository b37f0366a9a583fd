#pragma once

#include "App/Operations/ModelOperations.h"
#include "App/Theme/Appearance.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace orvane {

class AppModel;
class AvatarView;
class RowListView;
class SidebarListModel;
class UrlOpener;

// The window's left column: the name and the new-conversation button, "Jump to…", the sections of
// conversations, the demo badge and the footer with the signed-in person, the connection and the
// settings. It keeps one state of its own, whether the Spaces section is unfolded; everything else
// it reads from the model, rebuilding its rows at most once per turn of the event loop (and not at
// all while hidden, until shown).
class SidebarView final : public QWidget {
    Q_OBJECT

public:
    // `openSettings` opens the settings window; without it the settings button is disabled.
    SidebarView(AppModel &model, ModelOperations operations, UrlOpener &urlOpener,
                std::function<void()> openSettings, QWidget *parent = nullptr);

    [[nodiscard]] bool spacesExpanded() const { return m_spacesExpanded; }
    [[nodiscard]] const SidebarListModel &rows() const { return *m_rows; }
    [[nodiscard]] RowListView *list() const { return m_list; }
    [[nodiscard]] QToolButton *newConversationButton() const { return m_newConversation; }
    [[nodiscard]] QWidget *jumpButton() const { return m_jump; }
    [[nodiscard]] QWidget *demoBadge() const { return m_demoBadge; }
    [[nodiscard]] QLabel *accountName() const { return m_name; }
    [[nodiscard]] AvatarView *accountAvatar() const { return m_avatar; }
    [[nodiscard]] QLabel *connectionText() const { return m_connection; }
    [[nodiscard]] QWidget *connectionDot() const { return m_dot; }
    [[nodiscard]] QToolButton *settingsButton() const { return m_settings; }

    [[nodiscard]] QSize sizeHint() const override;

    // Builds the rows now when a rebuild is pending.
    void rebuildNow();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void toggleSpaces();
    void activate(const QModelIndex &index);
    void showMenu(const QPoint &position);
    void followAccount();
    void followConnection();
    void followTextScale();
    void restyle();

    AppModel &m_model;
    const ModelOperations m_operations;
    UrlOpener &m_urlOpener;
    bool m_spacesExpanded = false;
    bool m_rebuildPending = false;
    bool m_rebuildQueued = false;
    bool m_revealSelection = false;
    // The change of the model's conversation list the rows show (ConversationEdits::version).
    quint64 m_listVersion = 0;

    SidebarListModel *m_rows;
    RowListView *m_list;
    QLabel *m_title;
    QToolButton *m_newConversation;
    QWidget *m_jump;
    QWidget *m_demoBadge;
    QLabel *m_demoText;
    AvatarView *m_avatar;
    QLabel *m_name;
    QWidget *m_dot;
    QLabel *m_connection;
    QToolButton *m_settings;
};

} // namespace orvane
