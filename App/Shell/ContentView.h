#pragma once

#include "App/AppModel/Conversations/UnreadConversationCount.h"
#include "App/Shell/ShellViews.h"

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QSplitter;
class QStackedWidget;

namespace orvane {

class AppModel;
struct ModelOperations;
class IssueBanner;
class PaletteOverlay;
class StatusBar;
class WelcomeView;

// The main window's content: the welcome page while nobody is signed in, else the sidebar and
// the detail column (issue banner, working area, status bar), with the command palette above
// all of it. It keeps no state of its own: every part follows the model. On its first showing it
// starts the model and reports the unread count, which it reports again on every change.
class ContentView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 1000;
    static constexpr QSize kMinimumSize{760, 510};
    static constexpr int kDetailMinimumWidth = 520;
    static constexpr int kTimelineMinimumWidth = 400;
    static constexpr int kThreadMinimumWidth = 300;
    static constexpr int kThreadIdealWidth = 340;
    static constexpr int kThreadMaximumWidth = 450;

    enum class WorkingArea { none, search, threadAlone, timelineAndThread, timelineAlone };

    // What the detail column shows, given the width of sidebar and detail together.
    [[nodiscard]] static WorkingArea workingArea(bool searchVisible, bool threadOpen, int contentWidth);
    // One geometry line: phase, size, frame in window coordinates and safe-area insets.
    [[nodiscard]] static QString geometryLine(const QString &phase, QSizeF size, QRectF global, QMarginsF safe);

    // `updateDockBadge` shows the unread count on the launcher; `logGeometry` takes the geometry
    // lines.
    ContentView(AppModel &model, const ShellViews &views, const ModelOperations &operations,
                std::function<void(qint64)> updateDockBadge,
                std::function<void(QString)> logGeometry, QWidget *parent = nullptr);

    [[nodiscard]] bool showsWelcome() const;
    [[nodiscard]] WorkingArea currentWorkingArea() const { return m_area; }
    // The width that the narrow-window rule looks at.
    [[nodiscard]] int contentWidth() const;
    [[nodiscard]] IssueBanner *issueBanner() const { return m_banner; }
    [[nodiscard]] StatusBar *statusBar() const { return m_statusBar; }
    [[nodiscard]] PaletteOverlay *paletteOverlay() const { return m_overlay; }
    [[nodiscard]] WelcomeView *welcomeView() const { return m_welcome; }
    [[nodiscard]] QWidget *detailColumn() const { return m_detail; }

Q_SIGNALS:
    // Each time the content is shown.
    void appeared();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void countUnread();
    void logGeometry(const QString &phase);
    static QWidget *place(const ShellViews::Factory &factory, AppModel &model, QWidget *parent);

    AppModel &m_model;
    const ModelOperations &m_operations;
    std::function<void(qint64)> m_updateDockBadge;
    std::function<void(QString)> m_logGeometry;
    // The settings view, which a benchmark run shows in a window of its own.
    ShellViews::Factory m_settingsView;
    QStackedWidget *m_main;
    WelcomeView *m_welcome;
    QSplitter *m_split;
    QWidget *m_detail;
    IssueBanner *m_banner;
    QWidget *m_search;
    QSplitter *m_conversation;
    QWidget *m_timeline;
    QWidget *m_threadPane;
    StatusBar *m_statusBar;
    PaletteOverlay *m_overlay;
    WorkingArea m_area = WorkingArea::none;
    UnreadConversationCount m_unread;
    std::optional<qint64> m_reportedUnread;
    bool m_started = false;
};

} // namespace orvane
