#include "App/Timeline/Row/MessageRow.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/Actions/MessageActionMenu.h"
#include "App/Timeline/Actions/MessageActionMenuButton.h"
#include "App/Timeline/Actions/MessageActions.h"
#include "App/Timeline/Row/HeightForWidthTextItem.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"
#include "App/Timeline/Row/PendingAttachmentChip.h"
#include "App/Timeline/Row/PendingSendControls.h"
#include "App/Timeline/Row/ReplyCountButton.h"
#include "App/Timeline/Text/MessageText.h"
#include "App/Widgets/AvatarView.h"
#include "App/Widgets/Symbol.h"
#include "Platform/LocalizedTime.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace orvane {

namespace {

void invalidateLayouts(QLayout &layout) {
    layout.invalidate();
    for (int index = 0; index < layout.count(); ++index) {
        if (QLayout *inner = layout.itemAt(index)->layout())
            invalidateLayouts(*inner);
    }
}

constexpr int kHorizontalPadding = 16;
constexpr int kVerticalPadding = 6;
constexpr double kAvatarSize = 28;
constexpr double kAvatarScaleLimit = 1.3;
constexpr double kCaptionSize = 10;
constexpr double kCaption2Size = 11;
constexpr int kAttachmentCardMaximumWidth = 380;
constexpr int kLineSpacing = 2;

struct RoleColour {
    QPalette::ColorRole role;
    QColor colour;
};

// One palette change for all the roles: each change is handed down to every child of the widget.
void setColours(QWidget &widget, std::initializer_list<RoleColour> colours) {
    QPalette palette = widget.palette();
    bool changed = false;
    for (const RoleColour &each : colours) {
        if (palette.color(each.role) != each.colour) {
            palette.setColor(each.role, each.colour);
            changed = true;
        }
    }
    if (changed)
        widget.setPalette(palette);
}

void setColour(QWidget &widget, QPalette::ColorRole role, const QColor &colour) { setColours(widget, {{role, colour}}); }

QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    // Names and other server text never go through Qt's rich-text guess.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The one row the pointer is over. A row whose leave never came (a pop-up held the pointer when
// it left) gives its hover up to the next row entered.
QPointer<MessageRow> &rowUnderPointer() {
    static QPointer<MessageRow> row;
    return row;
}

// Removes every widget of a container's layout.
void clear(QWidget &container) {
    while (QLayoutItem *item = container.layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

MessageRow::MessageRow(AppModel &model, MessageRowServices services, QWidget *parent)
    : QWidget(parent), m_model(&model), m_services(std::move(services)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    buildLayout();
    // Set now rather than at the first paint: handing a palette to every child takes a while, and
    // a row made ahead of need pays it while the window is idle, not in the paint of a switch.
    applyColours();
}

void MessageRow::buildLayout() {
    auto *content = new QHBoxLayout(this);
    content->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    content->setSpacing(8);
    m_avatar = new AvatarView({}, this);
    content->addWidget(m_avatar, 0, Qt::AlignTop);

    m_column = new QVBoxLayout;
    m_column->setSpacing(3);
    content->addLayout(m_column, 1);

    auto *header = new QHBoxLayout;
    m_header = header;
    header->setSpacing(8);
    m_name = plainLabel(this);
    m_name->setMinimumWidth(1);
    m_time = plainLabel(this);
    m_edited = plainLabel(this);
    m_edited->setText(QStringLiteral("edited"));
    m_actions = new MessageActionMenuButton(*m_model, m_services, this);
    header->addWidget(m_name, 0, Qt::AlignBottom);
    header->addWidget(m_time, 0, Qt::AlignBottom);
    header->addWidget(m_edited, 0, Qt::AlignBottom);
    header->addWidget(m_actions, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_column->addLayout(header);

    m_text = new MessageText(*m_services.urlOpener, this);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setLineSpacing(kLineSpacing);
    // Placed by its height for the column's width alone; its own hints are measured only when
    // someone asks the row for its hints.
    m_textItem = new HeightForWidthTextItem(m_text);
    m_column->addItem(m_textItem);
    m_deleted = plainLabel(this);
    m_deleted->setText(QStringLiteral("Message deleted"));
    m_column->addWidget(m_deleted);

    m_attachments = new QWidget(this);
    auto *attachments = new QVBoxLayout(m_attachments);
    attachments->setContentsMargins(0, 0, 0, 0);
    attachments->setSpacing(3);
    m_column->addWidget(m_attachments);

    m_sendControls = new QVBoxLayout;
    m_sendControls->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_sendControls);

    m_notice = new QWidget(this);
    auto *notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(0, 0, 0, 0);
    auto *noticeSymbol = new QLabel(m_notice);
    noticeSymbol->setObjectName(QStringLiteral("noticeSymbol"));
    m_noticeText = plainLabel(m_notice);
    m_noticeText->setText(QStringLiteral("This message has content best viewed in Google Chat."));
    m_noticeText->setWordWrap(true);
    auto *open = new QPushButton(QStringLiteral("Open"), m_notice);
    open->setFlat(true);
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_model)
            MessageActions::openInGoogleChat(*m_model, m_value.message);
    });
    notice->addWidget(noticeSymbol);
    notice->addWidget(m_noticeText, 1);
    notice->addWidget(open);
    m_column->addWidget(m_notice);

    m_reactions = new QWidget(this);
    auto *reactions = new QHBoxLayout(m_reactions);
    reactions->setContentsMargins(0, 0, 0, 0);
    reactions->setSpacing(5);
    m_column->addWidget(m_reactions);

    m_replyCount = new ReplyCountButton(this);
    connect(m_replyCount, &ReplyCountButton::clicked, this, &MessageRow::openThread);
    m_column->addWidget(m_replyCount, 0, Qt::AlignLeft);

    m_toolbar = new MessageHoverToolbar(bool(m_services.accessories.reactionPicker), this);
    connect(m_toolbar, &MessageHoverToolbar::replyRequested, this, &MessageRow::openThread);
    connect(m_toolbar, &MessageHoverToolbar::reactionRequested, this, [this] { setReactionPicker(true); });
    m_toolbar->hide();
}

void MessageRow::setValue(const Value &value) {
    Q_ASSERT(value.model == m_model);
    const Value previous = m_value;
    const bool first = !m_hasValue;
    m_value = value;
    m_hasValue = true;
    const ChatMessage &before = previous.message;
    const ChatMessage &now = value.message;
    if (first || previous.textScale != value.textScale)
        applyFonts();
    showHeader();
    showBody();
    if (first || before.attachments != now.attachments || before.delivery != now.delivery)
        showAttachments();
    showSendControls();
    showNotice();
    // Every change of the message: the pills act on their copy of it.
    if (first || before != now || previous.textScale != value.textScale)
        showReactions();
    showReplyCount();
    // A change inside marks only the outer layout stale; the column and the header would answer a
    // height asked before the next layout pass from what they held for the message shown before.
    invalidateLayouts(*layout());
    updateToolbar();
}

void MessageRow::resetViewState() {
    if (rowUnderPointer() == this)
        rowUnderPointer() = nullptr;
    m_hover = false;
    setReactionPicker(false);
    m_actions->dismiss();
    updateToolbar();
}

void MessageRow::applyFonts() {
    const double scale = m_value.textScale;
    m_name->setFont(systemFont(13 * scale, QFont::DemiBold));
    m_time->setFont(systemFont(kCaptionSize * scale));
    m_edited->setFont(systemFont(kCaption2Size));
    m_text->setFont(systemFont(13 * scale));
    QFont italic = systemFont(13 * scale);
    italic.setItalic(true);
    m_deleted->setFont(italic);
    m_noticeText->setFont(systemFont(kCaptionSize));
}

void MessageRow::showHeader() {
    const ChatMessage &message = m_value.message;
    const double side = kAvatarSize * std::min(m_value.textScale, kAvatarScaleLimit);
    m_avatar->setAvatar(Avatar{message.senderName, side, false, message.senderPhotoURL, {}});
    m_name->setText(message.senderName);
    const QDateTime created = message.createdAt.toDateTime().toLocalTime();
    const QLocale locale;
    const QString time = hoursAndMinutes(created.time(), locale);
    m_time->setText(time);
    m_time->setAccessibleName(locale.toString(created.date(), QLocale::LongFormat) + u' ' + time);
    m_edited->setVisible(message.updatedAt.has_value());
    m_actions->setMessage(message);
}

void MessageRow::showBody() {
    const ChatMessage &message = m_value.message;
    m_deleted->setVisible(message.isDeleted);
    m_text->setVisible(!message.isDeleted);
    if (!message.isDeleted)
        m_text->setMessageText(message.text);
}

void MessageRow::showAttachments() {
    clear(*m_attachments);
    const ChatMessage &message = m_value.message;
    const bool confirmed = message.delivery == ChatMessage::Delivery::confirmed;
    for (const MessageAttachment &attachment : message.attachments) {
        QWidget *view = nullptr;
        if (!confirmed)
            view = new PendingAttachmentChip(attachment.name, m_attachments);
        else if (m_services.accessories.attachmentCard) {
            view = m_services.accessories.attachmentCard(message, attachment, m_attachments);
            if (view)
                view->setMaximumWidth(kAttachmentCardMaximumWidth);
        }
        if (view)
            m_attachments->layout()->addWidget(view);
    }
    m_attachments->setVisible(m_attachments->layout()->count() > 0);
}

void MessageRow::showSendControls() {
    const ChatMessage &message = m_value.message;
    const bool shown = !message.isDeleted && message.delivery != ChatMessage::Delivery::confirmed;
    if (!shown) {
        // Confirmed rows are the many: they hold no strip listening to the model.
        delete m_pendingSendControls;
        m_pendingSendControls = nullptr;
        return;
    }
    if (!m_pendingSendControls) {
        m_pendingSendControls = new PendingSendControls(*m_model, m_services, this);
        m_sendControls->addWidget(m_pendingSendControls);
    }
    m_pendingSendControls->setMessage(message);
}

void MessageRow::showNotice() { m_notice->setVisible(m_value.message.hasUnsupportedContent); }

void MessageRow::showReactions() {
    const ChatMessage &message = m_value.message;
    // The pills of the same message keep their own state (the pointer, the popover) across new
    // counts; another message gets new ones.
    QList<QPair<QString, QWidget *>> shown = std::exchange(m_pills, {});
    if (m_pillsMessageID != message.id) {
        for (const auto &[emoji, pill] : std::as_const(shown))
            delete pill;
        shown.clear();
    }
    m_pillsMessageID = message.id;
    while (QLayoutItem *item = m_reactions->layout()->takeAt(0))
        delete item;
    if (m_services.accessories.reactionPill) {
        for (const MessageReaction &reaction : message.reactions) {
            const auto same = std::find_if(shown.begin(), shown.end(),
                                           [&](const QPair<QString, QWidget *> &pill) { return pill.first == reaction.emoji; });
            QWidget *previous = same == shown.end() ? nullptr : same->second;
            if (same != shown.end())
                shown.erase(same);
            QWidget *pill = m_services.accessories.reactionPill(message, reaction, m_value.textScale, previous, m_reactions);
            if (previous && pill != previous)
                delete previous;
            if (!pill)
                continue;
            m_reactions->layout()->addWidget(pill);
            m_pills.append({reaction.emoji, pill});
        }
    }
    for (const auto &[emoji, pill] : std::as_const(shown))
        delete pill;
    if (m_reactions->layout()->count() > 0)
        static_cast<QHBoxLayout *>(m_reactions->layout())->addStretch(1);
    m_reactions->setVisible(m_reactions->layout()->count() > 0);
}

void MessageRow::showReplyCount() {
    const bool shown = !m_value.inThread && m_value.replyCount > 0;
    if (shown)
        m_replyCount->setCount(m_value.replyCount, m_value.textScale);
    m_replyCount->setVisible(shown);
}

int MessageRow::heightForWidth(int width) const {
    // Without wrapping text (a deleted message) the layout has no height for a width of its own.
    const int height = layout()->totalHeightForWidth(width);
    return height >= 0 ? height : layout()->totalSizeHint().height();
}

QSize MessageRow::sizeHint() const { return layout()->totalSizeHint(); }

// The row's height in its hint is its height for the hint's width, which the text's item answers;
// its minimum height is the one that needs the text's own minimum. As QBoxLayout sums it: the
// column stacks its items, and the row is as high as its highest part plus its margins.
QSize MessageRow::minimumSizeHint() const {
    QSize minimum = QWidget::minimumSizeHint();
    if (m_textItem->isEmpty())
        return minimum;
    const QMargins margins = layout()->contentsMargins() + contentsMargins();
    const int column = m_column->minimumSize().height() + m_textItem->textMinimumSize().height();
    minimum.setHeight(std::max(minimum.height(), column + margins.top() + margins.bottom()));
    return minimum;
}

void MessageRow::applyColours() {
    const Appearance appearance = appearanceOf(this);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    const QColor primary = tokens.primary.resolved(appearance);
    setColours(*this, {{QPalette::WindowText, primary}, {QPalette::Text, primary},
                       {QPalette::Link, tokens.accent.resolved(appearance)}});
    m_text->setLinkColour(tokens.accent.resolved(appearance));
    const QColor tertiary = hierarchicalColor(Hierarchy::tertiary, appearance);
    setColour(*m_time, QPalette::WindowText, tertiary);
    setColour(*m_edited, QPalette::WindowText, tertiary);
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
    setColour(*m_deleted, QPalette::WindowText, secondary);
    setColour(*m_noticeText, QPalette::WindowText, secondary);
    auto *noticeSymbol = m_notice->findChild<QLabel *>(QStringLiteral("noticeSymbol"));
    if (m_notice->isVisible() && noticeSymbol->property("tint").value<QColor>() != secondary) {
        noticeSymbol->setPixmap(Symbol::pixmap(QStringLiteral("rectangle.stack"), kCaptionSize, secondary,
                                               devicePixelRatioF()));
        noticeSymbol->setProperty("tint", secondary);
    }
}

void MessageRow::paintEvent(QPaintEvent *) {
    // Children paint after their parent, so colours set here reach them in this same pass.
    applyColours();
    if (!m_hover)
        return;
    QColor wash = AppThemeManager::shared().tokens().primary.resolved(this);
    wash.setAlphaF(0.025f);
    QPainter(this).fillRect(rect(), wash);
}

void MessageRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeToolbar();
}

// In the header's line: below it the text starts, at any width of the row.
void MessageRow::placeToolbar() {
    m_toolbar->place(QPoint(width() - 1 - MessageHoverToolbar::kTrailingInset, 0),
                     kVerticalPadding + m_header->sizeHint().height());
}

void MessageRow::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    setHover(true);
}

void MessageRow::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    setHover(false);
}

void MessageRow::contextMenuEvent(QContextMenuEvent *event) {
    if (!m_value.inThread || !m_model || !m_hasValue) {
        // In the table the cell offers the menu.
        event->ignore();
        return;
    }
    QMenu *menu = MessageActionMenu::makeMenu(m_value.message, *m_model, m_services, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MessageRow::setHover(bool hover) {
    QPointer<MessageRow> &under = rowUnderPointer();
    if (hover && under && under != this)
        under->setHover(false);
    if (hover)
        under = this;
    else if (under == this)
        under = nullptr;
    if (m_hover == hover)
        return;
    m_hover = hover;
    updateToolbar();
    update();
}

void MessageRow::setReactionPicker(bool shown) {
    if (m_reactionPicker == shown)
        return;
    m_reactionPicker = shown;
    if (!shown) {
        if (QFrame *popup = m_pickerPopup) {
            m_pickerPopup = nullptr;
            popup->close();
        }
        // The pointer may have left while the picker held it, with no leave to say so.
        setHover(isVisible() && rect().contains(mapFromGlobal(QCursor::pos())));
        updateToolbar();
        return;
    }
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // The window's light or dark palette, which a window of its own would not inherit.
    popup->setAttribute(Qt::WA_WindowPropagation);
    auto *stack = new QVBoxLayout(popup);
    stack->setContentsMargins(0, 0, 0, 0);
    const QPointer<MessageRow> self(this);
    const auto choose = [self](const QString &emoji) {
        if (!self)
            return;
        const ChatMessage message = self->m_value.message;
        self->setReactionPicker(false);
        MessageActions::toggleReaction(self->m_services, emoji, message);
    };
    const auto close = [self] {
        if (self)
            self->setReactionPicker(false);
    };
    if (QWidget *picker = m_services.accessories.reactionPicker(m_value.message, choose, close, popup))
        stack->addWidget(picker);
    m_pickerPopup = popup;
    // A click outside closes the pop-up by itself.
    popup->installEventFilter(this);
    QWidget *anchor = m_toolbar->reactionButton();
    popup->adjustSize();
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    popup->move(below.x() - popup->width() / 2, below.y() + 4);
    popup->show();
    updateToolbar();
}

bool MessageRow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_pickerPopup && event->type() == QEvent::Hide) {
        m_pickerPopup = nullptr;
        setReactionPicker(false);
    }
    return QWidget::eventFilter(watched, event);
}

void MessageRow::updateToolbar() {
    const bool shown = (m_hover || m_reactionPicker) && MessageActions::offersReaction(m_value.message);
    if (shown) {
        placeToolbar();
        m_toolbar->raise();
    }
    m_toolbar->setVisible(shown);
}

void MessageRow::openThread() { MessageActions::replyInThread(m_services, m_value.message); }

} // namespace orvane
