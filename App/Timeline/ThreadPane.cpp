#include "App/Timeline/ThreadPane.h"

#include "App/AppModel/AppModel.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Composer/ComposerView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedScrollBar.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/TaskHandle.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kListMargin = 6;

QColor accent(Appearance appearance) {
    return AppThemeManager::shared().tokens().accent.resolved(appearance);
}

} // namespace

ThreadPane::ThreadPane(AppModel &model, MessageRowServices services, QWidget *parent)
    : QWidget(parent), m_model(model), m_services(std::move(services)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new SeparatorLine(this));

    m_list = new QScrollArea(this);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBar(new ThemedScrollBar(Qt::Vertical));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_content);
    m_rowsLayout->setContentsMargins(0, kListMargin, 0, kListMargin);
    m_rowsLayout->setSpacing(0);
    m_loadButton = new TextLinkButton(QStringLiteral("Load earlier replies"), systemFont(10), accent,
                                      QMargins(15, 15, 15, 15), m_content);
    m_rowsLayout->addWidget(m_loadButton, 0, Qt::AlignHCenter);
    m_rootRow = new MessageRow(model, m_services, m_content);
    m_rootRow->hide();
    m_rowsLayout->addWidget(m_rootRow);
    m_endMarker = new QWidget(m_content);
    m_endMarker->setFixedHeight(1);
    m_rowsLayout->addWidget(m_endMarker);
    m_rowsLayout->addStretch(1);
    m_list->setWidget(m_content);
    reserveScrollBarWidth();
    // The pane's canvas shows through the list.
    m_content->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);

    connect(m_loadButton, &QAbstractButton::clicked, this, &ThreadPane::loadEarlierReplies);
    QScrollBar *bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ThreadPane::noteScrollPosition);
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_pendingScroll.reset(); });
    // Rows settle their heights over a few layouts: a list at its end stays there while they do.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        reserveScrollBarWidth();
        if (m_pendingScroll)
            applyPendingScroll();
        else if (m_atBottom)
            bar->setValue(bar->maximum());
        noteScrollPosition();
    });
    for (auto signal : {&AppModel::threadOlderTokenChanged, &AppModel::loadingOlderThreadChanged,
                        &AppModel::onlineChanged})
        connect(&model, signal, this, &ThreadPane::showLoadButton);
    for (auto signal : {&AppModel::messageRenderIDsChanged, &AppModel::textScaleChanged})
        connect(&model, signal, this, &ThreadPane::showRows);
    connect(&model, &AppModel::threadChanged, this, &ThreadPane::threadDidChange);
    connect(&model, &AppModel::threadMessagesChanged, this, &ThreadPane::repliesDidChange);
    showLoadButton();
    showRows();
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

void ThreadPane::reserveScrollBarWidth() {
    // The bar shows only when there is something to scroll; while it is hidden its width stays
    // free, so the rows keep one width either way and are not laid out again when it comes.
    const QScrollBar *bar = m_list->verticalScrollBar();
    const int reserved = bar->maximum() > bar->minimum() ? 0 : bar->sizeHint().width();
    m_rowsLayout->setContentsMargins(0, kListMargin, reserved, kListMargin);
}

QList<MessageRow *> ThreadPane::rows() const {
    QList<MessageRow *> shown;
    if (!m_rootRow->isHidden())
        shown.append(m_rootRow);
    shown.append(m_replyRows);
    return shown;
}

void ThreadPane::showLoadButton() {
    const bool loading = m_model.loadingOlderThread();
    m_loadButton->setVisible(m_model.threadOlderToken().has_value());
    m_loadButton->setText(loading ? QStringLiteral("Loading earlier replies…") : QStringLiteral("Load earlier replies"));
    m_loadButton->setEnabled(!loading && m_model.online());
}

void ThreadPane::showRows() {
    const double textScale = m_model.textScale();
    const std::optional<ChatMessage> &root = m_model.thread();
    const QList<TimelineSnapshot::Row> replies = m_model.threadRows();
    const bool rootAmongReplies =
        root && std::any_of(replies.cbegin(), replies.cend(),
                            [&](const TimelineSnapshot::Row &reply) { return reply.message.id == root->id; });
    if (root && !rootAmongReplies) {
        m_rootRow->setValue({&m_model, *root, textScale, root->replyCount, true});
        m_rootRow->show();
    } else {
        m_rootRow->hide();
    }

    // Rows stand by position: two replies may share a render id, and each must still show.
    while (m_replyRows.size() > replies.size()) {
        delete m_replyRows.takeLast();
        m_replyRenderIDs.removeLast();
    }
    const int firstReplyIndex = 2;
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const TimelineSnapshot::Row &reply = replies[i];
        if (i == m_replyRows.size()) {
            auto *row = new MessageRow(m_model, m_services, m_content);
            m_rowsLayout->insertWidget(firstReplyIndex + int(i), row);
            m_replyRows.append(row);
            m_replyRenderIDs.append(reply.renderID);
        } else if (m_replyRenderIDs[i] != reply.renderID) {
            m_replyRows[i]->resetViewState();
            m_replyRenderIDs[i] = reply.renderID;
        }
        m_replyRows[i]->setValue({&m_model, reply.message, textScale, reply.replyCount, true});
    }
}

void ThreadPane::threadDidChange() {
    showRows();
    const std::optional<QString> threadID = m_model.thread() ? std::optional(m_model.thread()->id) : std::nullopt;
    if (threadID == m_threadID)
        return;
    m_threadID = threadID;
    m_atBottom = true;
    requestScroll({true, {}});
}

void ThreadPane::repliesDidChange() {
    // Decided before the new rows are laid out, while the end marker still says where the reader was.
    const bool wasAtBottom = m_atBottom;
    showRows();
    const QList<ChatMessage> &replies = m_model.threadMessages();
    const std::optional<QString> lastID = replies.isEmpty() ? std::nullopt : std::optional(replies.last().id);
    if (lastID == m_lastReplyID)
        return;
    m_lastReplyID = lastID;
    if (!replies.isEmpty() && (wasAtBottom || replies.last().isOwn))
        requestScroll({true, {}});
}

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
        self->requestScroll({false, model->messageRenderIDs().value(*anchor, *anchor)});
    }).detach();
}

void ThreadPane::requestScroll(PendingScroll scroll) {
    m_pendingScroll = std::move(scroll);
    // Rows added just now are laid out on a later turn: the range changes then, and the scroll
    // is made again when it does. The end is asked for until this next turn, and atBottom keeps
    // it from then on.
    QTimer::singleShot(0, this, [this] {
        applyPendingScroll();
        if (m_pendingScroll && m_pendingScroll->toEnd)
            m_pendingScroll.reset();
        noteScrollPosition();
    });
}

void ThreadPane::applyPendingScroll() {
    if (!m_pendingScroll)
        return;
    m_content->layout()->activate();
    QScrollBar *bar = m_list->verticalScrollBar();
    if (m_pendingScroll->toEnd) {
        bar->setValue(bar->maximum());
        m_atBottom = true;
        return;
    }
    for (qsizetype i = 0; i < m_replyRows.size(); ++i) {
        if (m_replyRenderIDs[i] == m_pendingScroll->renderIDAtTop) {
            bar->setValue(m_replyRows[i]->y());
            return;
        }
    }
    if (!m_rootRow->isHidden() && m_model.thread()
        && m_model.messageRenderIDs().value(m_model.thread()->id, m_model.thread()->id) == m_pendingScroll->renderIDAtTop)
        bar->setValue(m_rootRow->y());
}

void ThreadPane::noteScrollPosition() {
    const QRect visible(QPoint(0, m_list->verticalScrollBar()->value()), m_list->viewport()->size());
    m_atBottom = visible.intersects(m_endMarker->geometry());
}

void ThreadPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_composer) {
        m_composer = new ComposerView(m_model, this);
        layout()->addWidget(m_composer);
    }
    m_atBottom = true;
    requestScroll({true, {}});
}

void ThreadPane::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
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
