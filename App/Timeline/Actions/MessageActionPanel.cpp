/*
 * Fills a pop-up with a reaction picker, a list of message actions or both, and paints its rounded
 * background. Any choice first calls the dismiss callback given by the owner and only then runs
 * its action, on copies, because the panel may be on its way to deletion by then. However the
 * panel gets hidden, hideEvent emits closed, which is how the owner learns of an outside click.
 */
#include "App/Timeline/Actions/MessageActionPanel.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Timeline/Actions/MessageActionMenu.h"
#include "App/Timeline/Actions/MessageActions.h"
#include "App/Widgets/Symbol.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

MessageActionPanel::MessageActionPanel(const ChatMessage &message, AppModel &model, const MessageRowServices &services,
                                       bool showsActionList, std::function<void()> dismiss, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_message(message), m_model(&model), m_services(services),
      m_dismiss(std::move(dismiss)) {
    // Keeps the corners outside the rounded shape see-through; paintEvent draws the background
    // inside it.
    setAttribute(Qt::WA_TranslucentBackground);
    // The window's light or dark palette, which a window of its own would not inherit.
    setAttribute(Qt::WA_WindowPropagation);
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    if (MessageActions::offersReaction(message) && services.accessories.reactionPicker) {
        // The picker's callbacks check a guarded pointer, so a call that comes after the panel is
        // gone does nothing.
        const QPointer<MessageActionPanel> self(this);
        const auto choose = [self](const QString &emoji) {
            if (!self)
                return;
            // Copied before m_dismiss, which closes the panel and may lead to its deletion, so the
            // reaction needs nothing from it.
            const ChatMessage message = self->m_message;
            const MessageRowServices services = self->m_services;
            self->m_dismiss();
            MessageActions::toggleReaction(services, emoji, message);
        };
        const auto close = [self] {
            if (self)
                self->m_dismiss();
        };
        // The factory may return null; the picker then does not count as content, and without the
        // list the owner finds the panel empty and discards it.
        if (QWidget *picker = services.accessories.reactionPicker(message, choose, close, this)) {
            stack->addWidget(picker);
            m_isEmpty = false;
        }
    }
    if (showsActionList) {
        addDivider(stack);
        auto *list = new QVBoxLayout;
        list->setContentsMargins(8, 8, 8, 8);
        list->setSpacing(2);
        stack->addLayout(list);
        // Set before addActionList, whose entries and dividers go into m_list.
        m_list = list;
        addActionList();
        m_isEmpty = false;
    }
}

void MessageActionPanel::addActionList() {
    // Each entry captures its own copy of the message, since its action runs after the panel has
    // been dismissed.
    addEntry(QString::fromUtf8(MessageActionMenu::kReplyInThread), QStringLiteral("bubble.right"),
             [services = m_services, message = m_message](AppModel &) {
                 MessageActions::replyInThread(services, message);
             });
    addEntry(QString::fromUtf8(MessageActionMenu::kCopyMessage), QStringLiteral("doc.on.doc"),
             [message = m_message](AppModel &) { MessageActions::copyMessage(message); });
    if (MessageActions::offersOwnerActions(m_message)) {
        addDivider(m_list);
        addEntry(QString::fromUtf8(MessageActionMenu::kEditMessage), QStringLiteral("pencil"),
                 [message = m_message](AppModel &model) { MessageActions::editMessage(model, message); });
        addEntry(QString::fromUtf8(MessageActionMenu::kDeleteMessage), QStringLiteral("trash"),
                 [message = m_message](AppModel &model) { MessageActions::deleteMessage(model, message); });
    }
    addDivider(m_list);
    addEntry(QString::fromUtf8(MessageActionMenu::kOpenInGoogleChat), QStringLiteral("arrow.up.right.square"),
             [message = m_message](AppModel &model) { MessageActions::openInGoogleChat(model, message); });
}

void MessageActionPanel::addEntry(const QString &title, const QString &symbol, std::function<void(AppModel &)> action) {
    auto *entry = new QToolButton(this);
    entry->setText(title);
    // The icon's colour is fixed at this moment; the button builds a new panel for each opening,
    // which picks up the palette again.
    entry->setIcon(Symbol::icon(symbol, palette().color(QPalette::WindowText)));
    entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->setAutoRaise(true);
    entry->setFont(systemFont(13));
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    entry->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 5px 7px; }"));
    connect(entry, &QToolButton::clicked, this, [this, action = std::move(action)] {
        // Taken before m_dismiss so that the model is not read from the panel afterwards. The
        // check below covers a model that no longer exists.
        const QPointer<AppModel> model = m_model;
        m_dismiss();
        if (model)
            action(*model);
    });
    m_list->addWidget(entry);
}

void MessageActionPanel::addDivider(QLayout *layout) {
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // Margins of 3 above and below leave 1 of the 7 pixels for the line.
    divider->setFixedHeight(7);
    divider->setContentsMargins(0, 3, 0, 3);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
}

void MessageActionPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    QPainterPath shape;
    // The 0.5 wide pen is centred on the path, so an inset of 0.25 makes the border span 0 to 0.5
    // and keeps its outer half from being cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    painter.fillPath(shape, tokens.surface.resolved(this));
    QColor border = tokens.primary.resolved(this);
    border.setAlphaF(0.12f);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(shape);
}

void MessageActionPanel::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through the owner, which also clears the state that opened the panel. The return
        // keeps the key from the base class once the panel is closing.
        m_dismiss();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Runs for an outside click as well as for close(), so one signal covers both. It is emitted last,
// after the base class has finished with the event, because a receiver may react by letting go of
// the panel.
void MessageActionPanel::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace orvane
