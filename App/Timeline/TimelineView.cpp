/*
 * Switches between a placeholder and the conversation page, which stacks a header, the message
 * list, a banner for unsent thread replies, and either the composer or a hint. Two handlers keep
 * it current: showConversation() picks the page and fills the header from the selected
 * conversation, and showComposerOrHint() follows whether a thread is open. The selection revision
 * takes a path of its own, straight to the message list, so that the same list widget serves one
 * conversation after another. Actions that wait on the model run as detached tasks holding a
 * guarded pointer to it.
 */
#include "App/Timeline/TimelineView.h"

#include "App/AppModel/AppModel.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Composer/ComposerView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/TimelineDayHeader.h"
#include "App/Timeline/TimelineMessagesView.h"
#include "App/Timeline/UnsentThreadReplyBanner.h"
#include "App/Widgets/AvatarView.h"
#include "App/Widgets/QuietEmptyState.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/Symbol.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/TaskHandle.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

QColor secondary(Appearance appearance) {
    return hierarchicalColor(Hierarchy::secondary, appearance);
}

QColor accent(Appearance appearance) {
    return AppThemeManager::shared().tokens().accent.resolved(appearance);
}

// The colour is a function of the button, not a fixed value, so it can answer for the button's
// current appearance and enabled state.
ComposerSymbolButton *headerButton(const QString &symbol, double size, const QString &help, QWidget *parent) {
    ComposerSymbolButton::Look look;
    look.symbol = symbol;
    look.symbolSize = size;
    look.side = 28;
    look.foreground = [](const QWidget &button) {
        QColor colour = secondary(appearanceOf(&button));
        // A window this build cannot show leaves its button disabled, and it looks so.
        if (!button.isEnabled())
            colour.setAlphaF(colour.alphaF() * 0.4f);
        return colour;
    };
    return new ComposerSymbolButton(std::move(look), help, parent);
}

} // namespace

TimelineView::TimelineView(AppModel &model, MessageRowServices services, QWidget *parent)
    : QWidget(parent), m_model(model) {
    // Starts loading the date format before the message list is built, to have it ready for the
    // first day header.
    TimelineDayHeader::prepareDayText();
    m_pages = new QStackedWidget(this);
    m_emptyState = new QuietEmptyState(QStringLiteral("bubble.left.and.bubble.right"),
                                       QStringLiteral("Choose a conversation"),
                                       QStringLiteral("Choose a conversation, or press Ctrl+K to jump to one."), m_pages);
    m_conversationPage = new QWidget(m_pages);
    auto *column = new QVBoxLayout(m_conversationPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new SeparatorLine(m_conversationPage));
    // The services are copied here and again for the banner, so they must not be moved into the
    // first of the two.
    m_messages = new TimelineMessagesView(model, model.conversationSelectionRevision(), services, m_conversationPage);
    column->addWidget(m_messages, 1);
    m_banner = new UnsentThreadReplyBanner(model, services, m_conversationPage);
    column->addWidget(m_banner);
    m_threadHint = makeThreadHint();
    column->addWidget(m_threadHint);
    m_pages->addWidget(m_emptyState);
    m_pages->addWidget(m_conversationPage);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // A text scale change comes here too, because the title's font is computed from the scale in
    // showConversation().
    for (auto signal : {&AppModel::conversationsChanged, &AppModel::selectedIDChanged, &AppModel::textScaleChanged})
        connect(&model, signal, this, &TimelineView::showConversation);
    // The revision has its own signal because it may change where the selected id does not tell
    // the list enough; the list ignores a revision it already has.
    connect(&model, &AppModel::conversationSelectionRevisionChanged, this,
            [this] { m_messages->setSelectionRevision(m_model.conversationSelectionRevision()); });
    connect(&model, &AppModel::threadChanged, this, &TimelineView::showComposerOrHint);
    // Neither handler has run yet, so these calls choose the first page and create the composer
    // when no thread is open.
    showConversation();
    showComposerOrHint();
}

QWidget *TimelineView::makeHeader() {
    auto *header = new QWidget(m_conversationPage);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    m_avatar = new AvatarView({}, header);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                              {}, header);
    m_subtitle = new ThemedLabel(secondary, {}, header);
    m_subtitle->setFont(systemFont(10));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles);
    row->addStretch(1);

    m_favorite = headerButton(QStringLiteral("star"), 15, QStringLiteral("Favorite conversation"), header);
    // Asks the model each time the colour is needed, so the accent follows the favorite state
    // without being stored here. The symbol is different: showConversation() has to set it.
    m_favorite->setForeground([this](const QWidget &button) {
        const std::optional<Conversation> conversation = selectedConversation();
        return conversation && conversation->favorite ? accent(appearanceOf(&button)) : secondary(appearanceOf(&button));
    });
    // The conversation is looked up at the click, not when the button is made, because this one
    // header serves each selection in turn. Without a selection the click does nothing.
    connect(m_favorite, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<Conversation> conversation = selectedConversation())
            m_model.toggleFavorite(conversation->id);
    });
    m_meeting = headerButton(QStringLiteral("video"), 17, QStringLiteral("Meeting actions (Ctrl+Shift+M)"), header);
    m_meeting->setAccessibleName(QStringLiteral("Meeting actions"));
    m_meeting->setEnabled(m_model.canShow(AppWindow::meetingSheet));
    connect(m_meeting, &QAbstractButton::clicked, this, [this] {
        // Leaves a sheet that is already showing as it is.
        if (!m_model.meetingSheet())
            m_model.setMeetingSheet(true);
    });
    m_search = headerButton(QStringLiteral("magnifyingglass"), 15, QStringLiteral("Search this conversation (Ctrl+F)"),
                            header);
    m_search->setAccessibleName(QStringLiteral("Search this conversation"));
    m_search->setEnabled(m_model.canShow(AppWindow::search));
    connect(m_search, &QAbstractButton::clicked, this, [this] { m_model.openSearch(false); });

    m_more = new QToolButton(header);
    m_more->setAutoRaise(true);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setAccessibleName(QStringLiteral("More conversation actions"));
    auto *menu = new QMenu(m_more);
    connect(menu->addAction(QStringLiteral("Refresh")), &QAction::triggered, this, [this] {
        TaskHandle::start([model = QPointer(&m_model)](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->refresh();
        }).detach();
    });
    connect(menu->addAction(QStringLiteral("Open in Google Chat")), &QAction::triggered, this,
            [this] { m_model.openInGoogleChat(); });
    m_more->setMenu(menu);
    restyleMoreButton();
    // The casts give the list a single element type, which the braces need since the buttons are
    // of different classes.
    for (QWidget *button : {static_cast<QWidget *>(m_favorite), static_cast<QWidget *>(m_meeting),
                            static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_more)})
        row->addWidget(button, 0, Qt::AlignVCenter);
    return header;
}

QWidget *TimelineView::makeThreadHint() {
    auto *hint = new QWidget(m_conversationPage);
    auto *row = new QHBoxLayout(hint);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(6);
    auto *text = new ThemedLabel(secondary, QStringLiteral("Replying in the thread pane →"), hint);
    text->setFont(systemFont(10));
    m_closeThread = new TextLinkButton(QStringLiteral("Close thread"), systemFont(10), accent, {}, hint);
    // Only asks the model to close the thread. The hint goes away, and the composer comes back,
    // once threadChanged reaches showComposerOrHint().
    connect(m_closeThread, &QAbstractButton::clicked, this, [this] {
        TaskHandle::start([model = QPointer(&m_model)](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->closeThread();
        }).detach();
    });
    row->addStretch(1);
    row->addWidget(text);
    row->addWidget(m_closeThread);
    row->addStretch(1);
    return hint;
}

// The icon is made with a colour already resolved, so it does not follow the appearance by itself;
// changeEvent() calls this again when the palette or style changes.
void TimelineView::restyleMoreButton() {
    m_more->setIcon(Symbol::icon(QStringLiteral("ellipsis"), secondary(appearanceOf(m_more))));
}

void TimelineView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyleMoreButton();
}

// The kind direct wins over any member count. Otherwise a count of 1 gives "1 member" and 5 gives
// "5 members", while a count of 0 or less is treated as unknown and falls back to the kind's name.
QString TimelineView::subtitle(const Conversation &conversation) {
    if (conversation.kind == Conversation::Kind::direct)
        return QStringLiteral("Direct conversation");
    if (conversation.memberCount >= 1)
        return conversation.memberCount == 1 ? QStringLiteral("1 member")
                                             : QStringLiteral("%1 members").arg(conversation.memberCount);
    return conversation.kind == Conversation::Kind::group ? QStringLiteral("Group conversation")
                                                          : QStringLiteral("Space");
}

// Returns a copy, so callers don't hold a pointer into the model's data while they call back into
// it, as the favorite button does when it toggles.
std::optional<Conversation> TimelineView::selectedConversation() const {
    const Conversation *selected = m_model.selectedConversation();
    return selected ? std::optional<Conversation>(*selected) : std::nullopt;
}

bool TimelineView::showsEmptyState() const {
    return m_pages->currentWidget() == m_emptyState;
}

QLabel &TimelineView::titleLabel() const {
    return *m_title;
}

void TimelineView::showConversation() {
    const std::optional<Conversation> conversation = selectedConversation();
    // The page is chosen before the early return, so losing the selection still brings up the
    // placeholder. The header keeps its old values behind it and is refilled with the next
    // selection.
    m_pages->setCurrentWidget(conversation ? m_conversationPage : static_cast<QWidget *>(m_emptyState));
    if (!conversation)
        return;
    m_avatar->setAvatar({conversation->title, 28, conversation->kind != Conversation::Kind::direct, std::nullopt,
                         conversation->avatarMembers.value_or(QList<ChatMember>{})});
    m_title->setText(conversation->title);
    // The title's size follows the text scale: at a scale of 1.5 it is 21 points. The subtitle
    // keeps the fixed size given in makeHeader().
    m_title->setFont(systemFont(14 * m_model.textScale(), QFont::DemiBold));
    m_subtitle->setText(subtitle(*conversation));
    m_favorite->setSymbol(conversation->favorite ? QStringLiteral("star.fill") : QStringLiteral("star"));
    m_favorite->setAccessibleName(conversation->favorite ? QStringLiteral("Remove from favorites")
                                                         : QStringLiteral("Add to favorites"));
}

// Exactly one of the hint and the composer is present. Opening a thread destroys the composer
// instead of hiding it, and closing the thread builds a new one, so nothing kept only in the
// widget lasts across a thread.
void TimelineView::showComposerOrHint() {
    const bool threadOpen = m_model.thread().has_value();
    m_threadHint->setVisible(threadOpen);
    if (threadOpen) {
        delete m_composer;
        return;
    }
    // threadChanged can arrive with no thread open and a composer already there; that one is kept,
    // and what the user is typing with it. A new one is appended to the column, below the hidden
    // hint, and so sits at the bottom of the page.
    if (!m_composer) {
        m_composer = new ComposerView(m_model, m_conversationPage);
        static_cast<QVBoxLayout *>(m_conversationPage->layout())->addWidget(m_composer);
    }
}

ComposerView *TimelineView::composer() const {
    return m_composer;
}

// Fills the whole view with the theme's canvas colour, which shows wherever the child widgets
// paint no background of their own.
void TimelineView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
}

} // namespace orvane
