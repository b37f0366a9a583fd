/*
 * Builds a message's context menu and wires its actions. makeMenu adds the entries that
 * MessageActions allows for the message, and each entry holds its own copy of the message and a
 * guarded pointer to the model. When the delete entry is present, the menu also gets a proxy style
 * that finds this entry by its title and recolours it.
 */
#include "App/Timeline/Actions/MessageActionMenu.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/SystemColors.h"
#include "App/Timeline/Actions/MessageActions.h"
#include "App/Timeline/Row/MessageRowServices.h"

#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace orvane {

namespace {

// Menus draw every item in the palette's text colour; this draws the items whose title it holds
// in red instead, except while highlighted.
class DestructiveItemStyle final : public QProxyStyle {
public:
    explicit DestructiveItemStyle(QString title) : m_title(std::move(title)) {}

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // Other controls and the highlighted item go to the base style unchanged, so the highlight
        // keeps its own text colour.
        if (element != CE_MenuItem || !item || item->text != m_title || (item->state & State_Selected)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The option is const, so the palette is changed on a copy.
        QStyleOptionMenuItem red = *item;
        const QColor colour = systemRed().resolved(widget);
        // Which role a menu item's text uses depends on the base style, so all three are set.
        for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            red.palette.setColor(role, colour);
        QProxyStyle::drawControl(element, &red, painter, widget);
    }

private:
    QString m_title;
};

} // namespace

QMenu *MessageActionMenu::makeMenu(const ChatMessage &message, AppModel &model, const MessageRowServices &services,
                                   QWidget *parent) {
    auto *menu = new QMenu(parent);
    // Becomes null when the model is destroyed, after which a triggered action does nothing.
    const QPointer<AppModel> modelPointer(&model);
    // The menu may outlive the row that built it, so each action holds copies, never the row.
    const auto add = [&](const char *title, auto effect) {
        QAction *action = menu->addAction(QString::fromUtf8(title));
        QObject::connect(action, &QAction::triggered, menu, [modelPointer, message, effect] {
            if (modelPointer)
                effect(*modelPointer, message);
        });
        return action;
    };

    add(kReplyInThread, [services](AppModel &, const ChatMessage &m) { MessageActions::replyInThread(services, m); });
    add(kCopyMessage, [](AppModel &, const ChatMessage &m) { MessageActions::copyMessage(m); });
    if (MessageActions::offersReaction(message))
        add(kAddReaction, &MessageActions::requestReactionPicker);
    if (MessageActions::offersOwnerActions(message)) {
        menu->addSeparator();
        add(kEditMessage, &MessageActions::editMessage);
        add(kDeleteMessage, &MessageActions::deleteMessage);
        // The title must equal the one given to the delete action, or drawControl never matches
        // it.
        auto *style = new DestructiveItemStyle(QString::fromUtf8(kDeleteMessage));
        // setStyle does not take ownership, so the menu is made the style's parent and deletes it.
        style->setParent(menu);
        menu->setStyle(style);
    }
    menu->addSeparator();
    add(kOpenInGoogleChat, &MessageActions::openInGoogleChat);
    return menu;
}

} // namespace orvane
