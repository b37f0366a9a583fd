/*
 * Lays out the main window's content and keeps it in step with the model. The constructor builds
 * all the parts once; after that arrange() only switches pages, visibility and width limits, and
 * it runs on model changes, on showing and on resizing. The first showing also starts the model
 * and opens the way for unread counts, which are held back until then. Geometry lines go out on
 * each showing and when the palette opens or closes while the content is visible.
 */
#include "App/Shell/ContentView.h"

#include "App/AppModel/AppModel.h"
#include "App/Operations/ModelOperations.h"
#include "App/QABenchmark/QABenchmarkStartup.h"
#include "App/Shell/IssueBanner.h"
#include "App/Shell/PaletteOverlay.h"
#include "App/Shell/StatusBar.h"
#include "App/Shell/WelcomeView.h"
#include "App/Widgets/FirstDrawProbe.h"
#include "App/Widgets/GeometryText.h"
#include "Platform/Clock.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane {

// Search wins even over an open thread. With a thread open and no search, a width of 999 shows the
// thread alone and 1000 shows it beside the timeline.
ContentView::WorkingArea ContentView::workingArea(bool searchVisible, bool threadOpen, int contentWidth) {
    if (searchVisible)
        return WorkingArea::search;
    if (threadOpen)
        return contentWidth < kNarrowWidth ? WorkingArea::threadAlone : WorkingArea::timelineAndThread;
    return WorkingArea::timelineAlone;
}

QString ContentView::geometryLine(const QString &phase, QSizeF size, QRectF global, QMarginsF safe) {
    // The first arg() call fills %1 to %9; %10 and %11 remain as markers for the second call.
    return QStringLiteral("phase=%1 size=(%2, %3) global=(%4, %5, %6, %7) "
                          "safe=EdgeInsets(top: %8, leading: %9, bottom: %10, trailing: %11)")
        .arg(phase, geometryNumber(size.width()), geometryNumber(size.height()), geometryNumber(global.x()), geometryNumber(global.y()),
             geometryNumber(global.width()), geometryNumber(global.height()), geometryNumber(safe.top()), geometryNumber(safe.left()))
        .arg(geometryNumber(safe.bottom()), geometryNumber(safe.right()));
}

QWidget *ContentView::place(const ShellViews::Factory &factory, AppModel &model, QWidget *parent) {
    // A missing factory, or one that returns null, yields an empty widget, so the callers can lay
    // out and hide the result without checking it.
    QWidget *view = factory ? factory(model, parent) : nullptr;
    return view ? view : new QWidget(parent);
}

// The model and the operations are kept by reference and must outlive this widget; the settings
// factory is copied.
ContentView::ContentView(AppModel &model, const ShellViews &views, const ModelOperations &operations,
                         std::function<void(qint64)> updateDockBadge, std::function<void(QString)> geometryLog,
                         QWidget *parent)
    : QWidget(parent), m_model(model), m_operations(operations), m_updateDockBadge(std::move(updateDockBadge)),
      m_logGeometry(std::move(geometryLog)), m_settingsView(views.settings) {
    m_main = new QStackedWidget(this);
    m_main->setMinimumSize(kMinimumSize);
    m_welcome = new WelcomeView(model, operations, m_main);
    m_split = new QSplitter(Qt::Horizontal, m_main);
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(place(views.sidebar, model, m_split));

    m_detail = new QWidget(m_split);
    m_detail->setMinimumWidth(kDetailMinimumWidth);
    auto *column = new QVBoxLayout(m_detail);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_banner = new IssueBanner(model, m_detail);
    m_search = place(views.search, model, m_detail);
    m_conversation = new QSplitter(Qt::Horizontal, m_detail);
    m_conversation->setChildrenCollapsible(false);
    m_timeline = place(views.timeline, model, m_conversation);
    m_timeline->setMinimumWidth(kTimelineMinimumWidth);
    m_threadPane = place(views.threadPane, model, m_conversation);
    m_conversation->addWidget(m_timeline);
    m_conversation->addWidget(m_threadPane);
    m_statusBar = new StatusBar(model, m_detail);
    column->addWidget(m_banner);
    // Search and conversation both have stretch 1, but arrange() shows at most one of them, which
    // then gets all the height between banner and status bar.
    column->addWidget(m_search, 1);
    column->addWidget(m_conversation, 1);
    column->addWidget(m_statusBar);
    m_split->addWidget(m_detail);
    // Index 1 is the detail column: it takes the extra width when the window grows, while the
    // sidebar keeps its own.
    m_split->setStretchFactor(1, 1);
    m_main->addWidget(m_welcome);
    m_main->addWidget(m_split);

    // The timeline ends "conversation_cached" itself when its rows are drawn.
    auto *probe = new FirstDrawProbe(*m_main);
    // Both the revision and the names can change, so either signal passes the current pair to the
    // probe.
    const auto timeFirstDraw = [this, probe] {
        QStringList names = m_model.performanceDrawNames();
        names.removeAll(QStringLiteral("conversation_cached"));
        probe->update(m_model.performanceRevision(), names);
    };
    connect(&model, &AppModel::performanceRevisionChanged, this, timeFirstDraw);
    connect(&model, &AppModel::performanceDrawNamesChanged, this, timeFirstDraw);

    // Escape goes to what has the focus first; only when nothing there takes it does the column's
    // handling run (closing the search, then the thread, then the issue).
    m_detail->installEventFilter(this);

    // The palette's view is made without a parent here and handed to the overlay.
    m_overlay = new PaletteOverlay(model, place(views.commandPalette, model, nullptr), Clock::system(), this);
    auto *layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(m_main, 0, 0);
    // Shares the grid cell with the main stack; as the later child it lies on top of it.
    layers->addWidget(m_overlay, 0, 0);

    for (auto signal : {&AppModel::accountChanged, &AppModel::searchVisibleChanged, &AppModel::threadChanged})
        connect(&model, signal, this, &ContentView::arrange);
    // Changes before the first showing are not counted one by one; showEvent() makes the first
    // count.
    connect(&model, &AppModel::conversationsChanged, this, [this] {
        if (m_started)
            countUnread();
    });
    connect(&model, &AppModel::paletteChanged, this, [this] {
        if (isVisible())
            logGeometry(m_model.palette() ? QStringLiteral("content-palette-open") : QStringLiteral("content-palette-close"));
    });
    arrange();
}

bool ContentView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_detail && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a plain Escape is consumed. Shift+Escape, for example, goes on to the column like
        // other keys.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            m_model.handleEscape();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ContentView::showsWelcome() const {
    return m_main->currentWidget() == m_welcome;
}

int ContentView::contentWidth() const {
    // Measured on the outer splitter, sidebar included, so dragging the divider between sidebar
    // and detail does not change the working area.
    return m_split->width();
}

void ContentView::arrange() {
    m_main->setCurrentWidget(m_model.account() ? static_cast<QWidget *>(m_split) : m_welcome);
    // Signed out, the area is none whatever the model says about search or thread, and all the
    // working parts below are hidden.
    m_area = m_model.account() ? workingArea(m_model.searchVisible(), m_model.thread().has_value(), contentWidth())
                               : WorkingArea::none;
    m_search->setVisible(m_area == WorkingArea::search);
    m_conversation->setVisible(m_area != WorkingArea::search && m_area != WorkingArea::none);
    m_timeline->setVisible(m_area == WorkingArea::timelineAlone || m_area == WorkingArea::timelineAndThread);
    m_threadPane->setVisible(m_area == WorkingArea::threadAlone || m_area == WorkingArea::timelineAndThread);
    // Beside the timeline the thread pane keeps its own width; alone it takes the whole area.
    if (m_area == WorkingArea::timelineAndThread) {
        m_threadPane->setMinimumWidth(kThreadMinimumWidth);
        m_threadPane->setMaximumWidth(kThreadMaximumWidth);
    } else {
        // Both limits have to be lifted, or the pane would stay at most kThreadMaximumWidth wide
        // when it is alone.
        m_threadPane->setMinimumWidth(0);
        m_threadPane->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void ContentView::countUnread() {
    const qint64 count = m_unread.count(m_model.conversations(), m_model.conversationEdits);
    // The stored count starts out empty, so a first count of 0 is still reported. After that only
    // a different number is: counts of 3, 3, 4 give two reports.
    if (m_reportedUnread == count)
        return;
    m_reportedUnread = count;
    if (m_updateDockBadge)
        m_updateDockBadge(count);
}

void ContentView::logGeometry(const QString &phase) {
    if (!m_logGeometry)
        return;
    // The position is relative to the top-level window, not to the screen. The safe-area insets
    // passed below are all zero.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    m_logGeometry(geometryLine(phase, QSizeF(size()), QRectF(QPointF(origin), QSizeF(size())), QMarginsF()));
}

void ContentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Arranged first, so that the geometry line and the listeners of appeared() meet the layout
    // for the model's current state.
    arrange();
    logGeometry(QStringLiteral("content-appear"));
    Q_EMIT appeared();
    if (!m_started) {
        // Set before the model starts, so that conversation changes made during the start already
        // pass the check in the conversationsChanged handler.
        m_started = true;
        countUnread();
        if (m_operations.start)
            startThenBenchmark(m_model, m_operations.start(), m_settingsView);
    }
}

void ContentView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A resize can cross kNarrowWidth, which adds or removes the timeline beside an open thread.
    arrange();
}

} // namespace orvane
