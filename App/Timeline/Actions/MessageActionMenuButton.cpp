/*
 * Keeps one pop-up panel in step with two states: the button's own m_expanded and the picker id in
 * the model. Presses, model signals and setMessage lead to updatePresentation, which closes,
 * rebuilds or opens the panel to match. closePanel hides the panel without touching either state,
 * while a panel that closes by itself reports back and leads to dismiss, which clears whichever
 * state held it open.
 */
#include "App/Timeline/Actions/MessageActionMenuButton.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Timeline/Actions/MessageActionPanel.h"
#include "App/Widgets/Symbol.h"
#include "Platform/Text.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>

namespace orvane {

namespace {

// The button as assistive technology sees it: a button whose named action "Show menu" opens the
// actions, as a press does.
class MessageActionMenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MessageActionMenuButtonAccessible(QWidget *button) : QAccessibleWidget(button, QAccessible::Button) {}

    [[nodiscard]] QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    [[nodiscard]] QString localizedActionName(const QString &name) const override {
        return name == showMenuAction() ? QStringLiteral("Show menu") : QAccessibleWidget::localizedActionName(name);
    }
    // Both actions use click(), so they reach expand() through the clicked signal. The cast holds
    // because accessibleButton makes this interface for MessageActionMenuButton alone.
    void doAction(const QString &name) override {
        if (name == pressAction() || name == showMenuAction())
            static_cast<QAbstractButton *>(widget())->click();
    }
};

QAccessibleInterface *accessibleButton(const QString &className, QObject *object) {
    if (className != QLatin1String(MessageActionMenuButton::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new MessageActionMenuButtonAccessible(static_cast<QWidget *>(object));
}

} // namespace

MessageActionMenuButton::MessageActionMenuButton(AppModel &model, MessageRowServices services, QWidget *parent)
    : QAbstractButton(parent), m_model(&model), m_services(std::move(services)) {
    // The factory is global to the process, so the static installs it for the first button only.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleButton);
        return true;
    }();
    Q_UNUSED(installed)
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(QStringLiteral("Message actions"));
    setMessage({});
    connect(this, &QAbstractButton::clicked, this, &MessageActionMenuButton::expand);
    connect(&model, &AppModel::reactionPickerMessageIDChanged, this, &MessageActionMenuButton::updatePresentation);
    connect(&model, &AppModel::selectedIDChanged, this, &MessageActionMenuButton::dismiss);
}

void MessageActionMenuButton::setMessage(const ChatMessage &message) {
    // Compared before m_message is overwritten. An update with the same id, such as an edited
    // text, leaves the panel open.
    const bool sameMessage = message.id == m_message.id;
    m_message = message;
    setAccessibleName(QStringLiteral("Actions for message: ") + text::prefixCharacters(message.text, kAccessibleTextLength));
    if (!sameMessage) {
        // A button reused for another message starts closed.
        m_expanded = false;
        // Leaves the model's picker id alone; updatePresentation opens a panel again if that id
        // names the new message.
        closePanel();
    }
    updatePresentation();
}

QSize MessageActionMenuButton::sizeHint() const { return {kSide, kSide}; }

void MessageActionMenuButton::dismiss() {
    // Cleared first, so an updatePresentation set off by the model's change signal already sees
    // the button as closed.
    m_expanded = false;
    if (m_model && pickerNamesThisMessage())
        m_model->setReactionPickerMessageID(std::nullopt);
    updatePresentation();
}

void MessageActionMenuButton::expand() {
    m_expanded = true;
    updatePresentation();
}

bool MessageActionMenuButton::pickerNamesThisMessage() const {
    // An unset picker id equals no message id, and the isEmpty test keeps a message without an id
    // from matching.
    return m_model && !m_message.id.isEmpty() && m_model->reactionPickerMessageID() == m_message.id;
}

void MessageActionMenuButton::updatePresentation() {
    const bool presented = m_expanded || pickerNamesThisMessage();
    // Pressing the button while the picker alone shows sets m_expanded against a panel built
    // without the list, so that panel is closed and a new one is built below.
    if (!presented || (m_panel && m_panelShowsList != m_expanded))
        closePanel();
    if (!presented || m_panel || !m_model || !isVisible())
        return;
    const QPointer<MessageActionMenuButton> self(this);
    auto *panel = new MessageActionPanel(m_message, *m_model, m_services, m_expanded, [self] {
        if (self)
            self->dismiss();
    }, this);
    // Happens when only the picker was wanted and none is offered. The panel was never shown, so
    // it is deleted directly.
    if (panel->isEmpty()) {
        delete panel;
        return;
    }
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_panel = panel;
    m_panelShowsList = m_expanded;
    // A click outside closes the pop-up by itself: that is a dismissal.
    connect(panel, &MessageActionPanel::closed, this, [this, panel] {
        // closePanel clears m_panel before it closes the panel, so closings from this class stop
        // here and are not taken for a dismissal.
        if (m_panel != panel)
            return;
        m_panel = nullptr;
        dismiss();
    });
    // Sized before it is moved, since centring needs the final width. For a button at (500, 50),
    // `below` is (509, 68), and a panel 280 wide would go to (369, 72).
    panel->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2, height()));
    panel->move(below.x() - panel->width() / 2, below.y() + 4);
    panel->show();
}

void MessageActionMenuButton::closePanel() {
    if (!m_panel)
        return;
    MessageActionPanel *panel = m_panel;
    m_panel = nullptr;
    panel->close();
}

void MessageActionMenuButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor colour = hierarchicalColor(Hierarchy::secondary, appearanceOf(this));
    if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.6f);
    Symbol::paint(painter, QRectF(rect()).adjusted(3, 3, -3, -3), QStringLiteral("ellipsis"), colour);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void MessageActionMenuButton::keyPressEvent(QKeyEvent *event) {
    // Handled before the base class, which uses the arrow keys to move focus between buttons.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        expand();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace orvane
