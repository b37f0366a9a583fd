/*
 * Builds the thread column and turns model signals into list movement. The thread and reply
 * handlers reload the list, then compare a remembered id with the model's to decide whether to go
 * to the end. A signal that changes neither id leaves the reader's place to the list. Loading
 * earlier replies runs as a detached task that afterwards pins the reply that used to be first.
 * The composer exists only between showing and hiding the pane.
 */
#include "App/Timeline/ThreadPane.h"

#include "App/AppModel/AppModel.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Composer/ComposerView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/ThreadReplyTable.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/TaskHandle.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

QColor accent(Appearance appearance) {
    return AppThemeManager::shared().tokens().accent.resolved(appearance);
}

} // namespace

ThreadPane::ThreadPane(AppModel &model, MessageRowServices services, QWidget *parent)
    : QWidget(parent), m_model(model) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new SeparatorLine(this));

    m_list = new ThreadReplyTable(model, std::move(services), this);
    m_loadButton = new TextLinkButton(QStringLiteral("Load earlier replies"), systemFont(10), accent,
                                      QMargins(15, 15, 15, 15));
    // The list takes the button into its viewport and reserves its top row for it.
    m_list->setHeadWidget(m_loadButton);
    column->addWidget(m_list, 1);

    connect(m_loadButton, &QAbstractButton::clicked, this, &ThreadPane::loadEarlierReplies);
    for (auto signal : {&AppModel::threadOlderTokenChanged, &AppModel::loadingOlderThreadChanged,
                        &AppModel::onlineChanged})
        connect(&model, signal, this, &ThreadPane::showLoadButton);
    for (auto signal : {&AppModel::messageRenderIDsChanged, &AppModel::textScaleChanged})
        connect(&model, signal, m_list, &ThreadReplyTable::reload);
    connect(&model, &AppModel::threadChanged, this, &ThreadPane::threadDidChange);
    connect(&model, &AppModel::threadMessagesChanged, this, &ThreadPane::repliesDidChange);
    // Signals report only later changes, so the present state is read once here. Recording the ids
    // keeps the first signal for the same thread and last reply from counting as a change.
    showLoadButton();
    m_list->reload();
    m_threadID = model.thread() ? std::optional(model.thread()->id) : std::nullopt;
    m_lastReplyID = model.threadMessages().isEmpty() ? std::nullopt : std::optional(model.threadMessages().last().id);
}

QWidget *ThreadPane::makeHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 11, 16, 11);
    auto *title = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                  QStringLiteral("Thread"), header);
    title->setFont(systemFont(13, QFont::DemiBold));
    auto *readState = new ThemedLabel(
        [](Appearance appearance) { return hierarchicalColor(Hierarchy::tertiary, appearance); },
        QStringLiteral("Local read state"), header);
    readState->setFont(systemFont(9));
    ComposerSymbolButton::Look look;
    look.symbol = QStringLiteral("xmark");
    look.symbolSize = 12;
    look.side = 24;
    look.foreground = [](const QWidget &button) { return hierarchicalColor(Hierarchy::secondary, appearanceOf(&button)); };
    m_close = new ComposerSymbolButton(std::move(look), QStringLiteral("Close thread"), header);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        TaskHandle::start([model = QPointer(&m_model)](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->closeThread();
        }).detach();
    });
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(readState);
    row->addWidget(m_close);
    return header;
}

// Older replies can be asked for only while the model holds a token for them. headDidChange comes
// last because the list's first row takes its height from the button's visibility and size hint.
void ThreadPane::showLoadButton() {
    const bool loading = m_model.loadingOlderThread();
    m_loadButton->setVisible(m_model.threadOlderToken().has_value());
    m_loadButton->setText(loading ? QStringLiteral("Loading earlier replies…") : QStringLiteral("Load earlier replies"));
    m_loadButton->setEnabled(!loading && m_model.online());
    m_list->headDidChange();
}

bool ThreadPane::atBottom() const {
    return m_list->atBottom();
}

// Goes to the end only when the thread's id differs; a closed thread counts as different. The
// reload comes first so that the end is the new thread's.
void ThreadPane::threadDidChange() {
    m_list->reload();
    const std::optional<QString> threadID = m_model.thread() ? std::optional(m_model.thread()->id) : std::nullopt;
    if (threadID == m_threadID)
        return;
    m_threadID = threadID;
    m_list->scrollToEnd();
}

void ThreadPane::repliesDidChange() {
    // Decided before the new rows are laid out, while the end marker still says where the reader was.
    const bool wasAtBottom = m_list->atBottom();
    m_list->reload();
    const QList<ChatMessage> &replies = m_model.threadMessages();
    const std::optional<QString> lastID = replies.isEmpty() ? std::nullopt : std::optional(replies.last().id);
    // Tells a new reply from earlier ones loaded above: with c, d listed, loading a, b leaves d
    // last and stops here, while an arriving e goes on.
    if (lastID == m_lastReplyID)
        return;
    m_lastReplyID = lastID;
    // A reader who has scrolled up is left there unless the new last reply is their own.
    if (!replies.isEmpty() && (wasAtBottom || replies.last().isOwn))
        m_list->scrollToEnd();
}

// The anchor is taken before the load, since afterwards the first reply may be a newly loaded one.
// With no replies yet, the root message stands in.
void ThreadPane::loadEarlierReplies() {
    std::optional<QString> anchor;
    if (!m_model.threadMessages().isEmpty())
        anchor = m_model.threadMessages().first().id;
    else if (m_model.thread())
        anchor = m_model.thread()->id;
    const QPointer<ThreadPane> self(this);
    const QPointer<AppModel> model(&m_model);
    const std::optional<QString> threadID = m_threadID;
    TaskHandle::start([self, model, anchor, threadID](CancelToken) -> QCoro::Task<void> {
        if (!model)
            co_return;
        co_await model->loadOlderThreadReplies();
        // Only the pane that asked, still on the same thread, keeps the old first reply in view.
        if (!self || !model || !anchor || self->m_threadID != threadID)
            co_return;
        self->m_list->keepAtTop(model->messageRenderIDs().value(*anchor, *anchor));
    }).detach();
}

void ThreadPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Added after the list, so it lands at the bottom of the column. Shows sent by the window
    // system, as when a minimised window is restored, have already returned and keep the composer
    // as it is.
    if (!m_composer) {
        m_composer = new ComposerView(m_model, this);
        layout()->addWidget(m_composer);
    }
    m_list->scrollToEnd();
}

void ThreadPane::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // The QPointer clears itself on deletion, so the next show builds a new composer.
    if (!event->spontaneous())
        delete m_composer;
}

ComposerView *ThreadPane::composer() const {
    return m_composer;
}

void ThreadPane::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
}

} // namespace orvane
