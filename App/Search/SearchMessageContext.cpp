/*
 * Builds a panel showing one message: a header with a close button, the conversation's title, the
 * message in a scroll area, and a button that leads to its thread. The model's selected search
 * message is the single source: showModel copies it into the label and the row, and the close
 * button clears it in the model instead of hiding the panel. Model signals refresh the panel only
 * while it is visible, so a caller that shows it after a change has to call showModel.
 */
#include "App/Search/SearchMessageContext.h"

#include "App/AppModel/AppModel.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Search/SearchAccentButton.h"
#include "App/Search/SearchConversationTitles.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSpacing = 16;
constexpr int kPadding = 20;

// A plain function of the appearance, so it can be handed to ThemedLabel as its colour source as
// well as called for the close button.
QColor secondary(Appearance appearance) {
    return hierarchicalColor(Hierarchy::secondary, appearance);
}

} // namespace

SearchMessageContext::SearchMessageContext(AppModel &model, SearchConversationTitles &titles,
                                           MessageRowServices services,
                                           std::function<QCoro::Task<void>(QString)> selectConversation,
                                           std::function<QCoro::Task<void>(ChatMessage)> openThread, QWidget *parent)
    : QWidget(parent), m_model(model), m_titles(titles), m_selectConversation(std::move(selectConversation)),
      m_openThreadOperation(std::move(openThread)) {
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    auto *column = new QVBoxLayout(this);
    // The column has no side margins, so the scroll area reaches both edges; the header, the
    // conversation label and the button row each bring their own kPadding.
    column->setContentsMargins(0, kPadding, 0, 0);
    column->setSpacing(kSpacing);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kPadding, 0, kPadding, 0);
    auto *title = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                  QStringLiteral("Message context"), this);
    title->setFont(systemFont(13, QFont::DemiBold));
    ComposerSymbolButton::Look look;
    look.symbol = QStringLiteral("xmark");
    look.symbolSize = 12;
    look.side = 24;
    look.foreground = [](const QWidget &button) { return secondary(appearanceOf(&button)); };
    m_close = new ComposerSymbolButton(std::move(look), QStringLiteral("Close message context"), this);
    m_close->setAccessibleName(QStringLiteral("Close message context"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_close);
    column->addLayout(header);

    m_conversation = new ThemedLabel(secondary, {}, this);
    m_conversation->setFont(systemFont(10));
    m_conversation->setContentsMargins(kPadding, 0, kPadding, 0);
    m_conversation->setWordWrap(true);
    column->addWidget(m_conversation);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the scroll bar always present, the message keeps one wrapping width whether or not it
    // is taller than the panel.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    m_row = new MessageRow(model, std::move(services), content);
    rows->addWidget(m_row);
    rows->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    m_openThreadButton = new SearchAccentButton(QStringLiteral("Open thread and reply"), this);
    auto *action = new QHBoxLayout;
    // The column already puts kSpacing above this row, so 20 - 16 = 4 more pixels make the gap
    // equal to kPadding.
    action->setContentsMargins(kPadding, kPadding - kSpacing, kPadding, kPadding);
    action->addWidget(m_openThreadButton);
    action->addStretch(1);
    column->addLayout(action);

    connect(m_close, &QAbstractButton::clicked, this, [this] { m_model.setSelectedSearchMessage(std::nullopt); });
    // The selection is read at the click, not when the button is built, and may be empty by then.
    connect(m_openThreadButton, &QAbstractButton::clicked, this, [this] {
        if (m_model.selectedSearchMessage())
            openThreadAndReply(*m_model.selectedSearchMessage());
    });
    for (auto signal : {&AppModel::selectedSearchMessageChanged, &AppModel::textScaleChanged,
                        &AppModel::conversationsChanged}) {
        // Hidden panels skip the work; the next showModel reads the current state anyway.
        connect(&model, signal, this, [this] {
            if (isVisible())
                showModel();
        });
    }
}

// Only the width is fixed as a wish; the height is the one the layout asks for, and the
// constructor's minimum and maximum bound the width.
QSize SearchMessageContext::sizeHint() const {
    return {kIdealWidth, QWidget::sizeHint().height()};
}

QString SearchMessageContext::conversationText() const {
    return m_conversation->text();
}

// With no message selected it returns early and leaves the last one in the widgets.
void SearchMessageContext::showModel() {
    const std::optional<ChatMessage> &message = m_model.selectedSearchMessage();
    if (!message)
        return;
    // Looked up on each call, so a conversation that is renamed or becomes known shows its new
    // title after conversationsChanged.
    m_conversation->setText(m_titles.title(message->spaceID).value_or(QStringLiteral("Conversation outside this cache")));
    const MessageRow::Value value{&m_model, *message, m_model.textScale(), message->replyCount, true};
    // An equal value is not set again, so a signal that changes nothing about this message leaves
    // the row alone.
    if (m_row->value() != value) {
        // The view state is dropped only for another message; an edit or a new text scale keeps
        // it. This must run before setValue, which replaces the id being compared.
        if (m_row->value().message.id != message->id)
            m_row->resetViewState();
        m_row->setValue(value);
    }
}

// The task owns copies of the message and of both operations, so it needs neither the panel nor
// the reference passed in, which may point into the model's selection and change once the search
// is hidden. An empty operation is skipped.
void SearchMessageContext::openThreadAndReply(const ChatMessage &message) {
    TaskHandle::start([model = QPointer(&m_model), message, select = m_selectConversation,
                       open = m_openThreadOperation](CancelToken) -> QCoro::Task<void> {
        if (!model)
            co_return;
        model->setSearchVisible(false);
        if (select)
            co_await select(message.spaceID);
        // The model can be destroyed while the selection is awaited, so the pointer is checked a
        // second time.
        if (model && open)
            co_await open(message);
    }).detach();
}

} // namespace orvane
