/*
 * Shows the selected conversation's messages and keeps the view in step with the model. Model
 * signals lead to one of three handlers: showState() rebuilds the load button and the empty
 * overlay, updateTimeline() hands the rows to the table's coordinator, and userReturned() asks for
 * the read position to move. The view's own selection revision ties them together: it goes to the
 * coordinator with the rows, and it is compared with the model's before anything is done for the
 * conversation on screen, since the two can differ while a selection is changing.
 */
#include "App/Timeline/TimelineMessagesView.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Widgets/QuietEmptyState.h"
#include "App/Widgets/TextLinkButton.h"
#include "Platform/TaskHandle.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

const QString kEmptySymbol = QStringLiteral("bubble.left.and.bubble.right");

QColor accent(Appearance appearance) {
    return AppThemeManager::shared().tokens().accent.resolved(appearance);
}

} // namespace

TimelineMessagesView::TimelineMessagesView(AppModel &model, qint64 selectionRevision, MessageRowServices services,
                                           QWidget *parent)
    : QWidget(parent), m_model(model), m_selectionRevision(selectionRevision),
      m_coordinator(NativeTableTimeline::makeCoordinator(std::move(services))) {
    auto *stack = new QWidget(this);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_loadButton = new TextLinkButton(QStringLiteral("Load earlier messages"), systemFont(10), accent,
                                      QMargins(8, 8, 8, 8), stack);
    // The coordinator has to exist before the table made from it, which is why it is set in the
    // initialiser list.
    m_table = NativeTableTimeline::makeView(*m_coordinator);
    m_table->setParent(stack);
    column->addWidget(m_loadButton, 0, Qt::AlignHCenter);
    column->addWidget(m_table, 1);

    m_overlay = new QWidget(this);
    auto *overlayColumn = new QVBoxLayout(m_overlay);
    overlayColumn->setContentsMargins(0, 0, 0, 0);
    overlayColumn->setSpacing(0);
    overlayColumn->addStretch(1);
    m_emptyState = new QuietEmptyState(kEmptySymbol, {}, {}, m_overlay);
    m_emptyState->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_emptyButton = new QPushButton(m_overlay);
    overlayColumn->addWidget(m_emptyState);
    overlayColumn->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    overlayColumn->addStretch(1);
    m_overlay->setAutoFillBackground(false);

    // Both widgets share one grid cell, so the overlay covers the button and the table. It was
    // created after the stack and therefore lies above it.
    auto *layers = new QGridLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(stack, 0, 0);
    layers->addWidget(m_overlay, 0, 0);

    connect(m_loadButton, &QAbstractButton::clicked, this, &TimelineMessagesView::loadEarlierMessages);
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        // The task holds a QPointer, not a reference, so a model destroyed before the task runs is
        // noticed and skipped.
        TaskHandle::start([model = QPointer(&m_model)](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->refresh();
        }).detach();
    });
    for (auto signal : {&AppModel::olderTokenChanged, &AppModel::onlineChanged, &AppModel::messagesChanged,
                        &AppModel::isLoadingConversationChanged, &AppModel::issueChanged})
        connect(&model, signal, this, &TimelineMessagesView::showState);
    for (auto signal : {&AppModel::timelineChanged, &AppModel::textScaleChanged})
        connect(&model, signal, this, &TimelineMessagesView::updateTimeline);
    // The handler isn't told whether something opened or closed; it passes each change on, and the
    // model decides what counts as read.
    for (auto signal : {&AppModel::paletteChanged, &AppModel::searchVisibleChanged, &AppModel::meetingSheetChanged,
                        &AppModel::newDMSheetChanged, &AppModel::joinSheetChanged})
        connect(&model, signal, this, &TimelineMessagesView::userReturned);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            userReturned();
    });
    // The signals report only later changes, so the state the model already has is taken here.
    showState();
    updateTimeline();
}

// The coordinator is a member and goes before the QWidget base deletes the table as a child.
// Dismantling in the body runs while both still exist.
TimelineMessagesView::~TimelineMessagesView() {
    NativeTableTimeline::dismantle(*m_coordinator);
}

void TimelineMessagesView::setSelectionRevision(qint64 revision) {
    if (revision == m_selectionRevision)
        return;
    m_selectionRevision = revision;
    // A load begun for the previous selection may still be running. The new selection starts with
    // an ordinary button, and the revision check in loadEarlierMessages() keeps the old load from
    // changing it later.
    m_loadingHistory = false;
    showState();
    // The selected conversation's messages follow in the same turn, and apply the new revision with
    // them: applied alone now, it would lay out the rows being left once more for nothing. Should
    // none follow, this applies it before the next paint; after them it finds nothing to do.
    QMetaObject::invokeMethod(this, &TimelineMessagesView::updateTimeline, Qt::QueuedConnection);
}

// Derives everything afresh from the model and m_loadingHistory, so it can be called at any time
// and in any order. The empty state's button shows only when online and not opening: a refresh
// offered offline, or during a load, would be of no use.
void TimelineMessagesView::showState() {
    const bool online = m_model.online();
    m_loadButton->setVisible(m_model.olderToken().has_value());
    m_loadButton->setText(m_loadingHistory ? QStringLiteral("Loading earlier messages…")
                                           : QStringLiteral("Load earlier messages"));
    m_loadButton->setEnabled(!m_loadingHistory && online);

    // The overlay follows the messages, not the table's rows.
    m_overlay->setVisible(m_model.messages().isEmpty());
    const bool opening = m_model.isLoadingConversation();
    m_emptyState->setContent(kEmptySymbol,
                             opening ? QStringLiteral("Opening conversation…") : QStringLiteral("No messages to display"),
                             online ? QStringLiteral("History may not be loaded or available.")
                                    : QStringLiteral("Reconnect to load messages. Your drafts are still available."));
    m_emptyButton->setVisible(!opening && online);
    m_emptyButton->setText(m_model.issue() ? QStringLiteral("Retry loading messages")
                                           : QStringLiteral("Refresh conversation"));
}

// The timeline value is built anew for each update, while the coordinator lives as long as the
// view and carries what must last from one update to the next.
void TimelineMessagesView::updateTimeline() {
    const NativeTableTimeline timeline{&m_model, m_model.timeline(), m_selectionRevision, m_model.textScale()};
    timeline.update(*m_coordinator);
}

void TimelineMessagesView::loadEarlierMessages() {
    // Set before the task starts, so showState() disables the button at once and a second click
    // cannot begin another load.
    m_loadingHistory = true;
    showState();
    const QPointer<TimelineMessagesView> self(this);
    const QPointer<AppModel> model(&m_model);
    const qint64 revision = m_selectionRevision;
    TaskHandle::start([self, model, revision](CancelToken) -> QCoro::Task<void> {
        if (!model)
            co_return;
        // The view or the model may be destroyed during this wait, so both are checked again after
        // it.
        co_await model->loadOlderMessages();
        // A load that ends after another selection leaves that selection's button alone.
        if (self && model && model->conversationSelectionRevision() == revision) {
            self->m_loadingHistory = false;
            self->showState();
        }
    }).detach();
}

// While the model has moved to another selection and this view has not yet followed, marking as
// read would touch a conversation whose messages are not the ones shown here.
void TimelineMessagesView::userReturned() {
    if (m_model.conversationSelectionRevision() == m_selectionRevision)
        m_model.markVisibleConversationRead();
}

void TimelineMessagesView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // The window going away (minimised) is no removal of the view; the window state tells that.
    if (event->spontaneous())
        return;
    // A view left behind by a newer selection must not clear the flag for the conversation that
    // replaced it.
    if (m_model.conversationSelectionRevision() == m_selectionRevision)
        m_model.setIsViewingLatestMessages(false);
}

} // namespace orvane
