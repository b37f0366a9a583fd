/*
 * Draws one reaction as a capsule with its emoji and count, toggles the user's own reaction on a
 * click, and shows the people behind it in a popover. Hover, keys, hiding and a change of
 * selection all end in setPopoverShown, the one place that creates and discards the popover
 * window. Hover goes through a delayed task first, and hoverChanged drops the pending one on each
 * change. While the popover is open, refreshPopoverContent rebuilds its content whenever
 * popoverKey differs from the key last used.
 */
#include "App/Reactions/ReactionPill.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "App/Reactions/EmojiGlyphCache.h"
#include "App/Reactions/ReactionAccessibility.h"
#include "App/Reactions/ReactionPeoplePopover.h"
#include "App/Reactions/ReactionPopoverWindow.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "Platform/Clock.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvane {

namespace {

constexpr double kOwnTint = 0.12;
constexpr double kNeutralTint = 0.04;

} // namespace

ReactionPill::ReactionPill(AppModel &model, Clock &clock, ChatMessage message, MessageReaction reaction,
                           double textScale, QWidget *parent)
    : QAbstractButton(parent), m_model(&model), m_clock(clock) {
    ReactionAccessibility::install();
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setAccessibleDescription(QStringLiteral("Activate to toggle your reaction. Show reaction details to see people."));
    connect(this, &QAbstractButton::clicked, this, &ReactionPill::toggle);
    // The popover belongs to the conversation that was selected, so it closes when the selection
    // changes.
    connect(&model, &AppModel::selectedIDChanged, this, [this] { setPopoverShown(false); });
    setValue(std::move(message), std::move(reaction), textScale);
}

ReactionPill::~ReactionPill() = default;

// May be called again on a live pill. The size hint depends on the text and font, hence
// updateGeometry; an open popover is refreshed last, once the new values are in place.
void ReactionPill::setValue(ChatMessage message, MessageReaction reaction, double textScale) {
    m_message = std::move(message);
    m_reaction = std::move(reaction);
    m_textScale = textScale;
    setFont(systemFont(kFontSize * m_textScale));
    setText(label());
    setAccessibleName(accessibleLabel(m_reaction));
    updateGeometry();
    update();
    refreshPopoverContent();
}

QString ReactionPill::label() const { return m_reaction.emoji + countText(); }

// A count of 3 that includes the user reads as the emoji followed by "3 reactions, including
// yours"; a count of 1 uses the singular.
QString ReactionPill::accessibleLabel(const MessageReaction &reaction) {
    return reaction.emoji + u' ' + QString::number(reaction.count)
           + (reaction.count == 1 ? QStringLiteral(" reaction") : QStringLiteral(" reactions"))
           + (reaction.ownReactionName ? QStringLiteral(", including yours") : QString());
}

// Joins what the popover's content depends on: account, message, emoji, count and revision. A
// count going from 3 to 4 therefore gives a new key, while a new text scale does not.
QString ReactionPill::popoverKey() const {
    QStringList parts;
    parts << (m_model && m_model->account() ? m_model->account()->id : QString()) << m_message.id << m_reaction.emoji
          << QString::number(m_reaction.count)
          << (m_model ? m_model->reactionDetails->revisionToken(m_message.id) : QString());
    return parts.join(u'|');
}

ReactionPopoverWindow *ReactionPill::popover() const { return m_popover; }

ReactionPeoplePopover *ReactionPill::popoverContent() const {
    return m_popover ? qobject_cast<ReactionPeoplePopover *>(m_popover->content()) : nullptr;
}

// The two leading spaces are the gap between emoji and count. sizeHint and paintEvent measure this
// same text, so the gap is included in both.
QString ReactionPill::countText() const { return QStringLiteral("  ") + QString::number(m_reaction.count); }

QSize ReactionPill::sizeHint() const {
    const QFont emojiLook = emojiFont(kFontSize * m_textScale);
    const QFontMetrics emoji(emojiLook);
    const QFontMetrics count(font());
    // Emoji and count are measured in their own fonts, as they are drawn. Widths of 16 and 20 give
    // 36 plus the padding on both sides; the height follows the taller font.
    return {EmojiGlyphCache::integerAdvance(m_reaction.emoji, emojiLook) + count.horizontalAdvance(countText())
                + 2 * kHorizontalPadding,
            std::max(emoji.height(), count.height()) + 2 * kVerticalPadding};
}

void ReactionPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const QRectF bounds = QRectF(rect());
    QPainterPath capsule;
    // A radius of half the height turns the short sides into half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor tint = m_reaction.ownReactionName ? AppThemeManager::shared().tokens().accent.resolved(appearance)
                                             : hierarchicalColor(Hierarchy::primary, appearance);
    // Scales the alpha the colour already has instead of replacing it: an opaque accent ends at
    // 0.12, a colour with alpha 0.5 in the neutral case at 0.02.
    tint.setAlphaF(float(tint.alphaF() * (m_reaction.ownReactionName ? kOwnTint : kNeutralTint)));
    painter.fillPath(capsule, tint);
    if (hasFocus()) {
        painter.setPen(QPen(AppThemeManager::shared().tokens().accent.resolved(appearance), 1.5));
        painter.drawPath(capsule);
    }
    // The emoji in the colour emoji font, the count in the interface font, centred as one line.
    const QFont emoji = emojiFont(kFontSize * m_textScale);
    const double emojiWidth = EmojiGlyphCache::advance(m_reaction.emoji, emoji);
    const double width = emojiWidth + QFontMetricsF(font()).horizontalAdvance(countText());
    // In a pill 60 wide, a line of 44 starts at 8. The count is then drawn from emojiWidth further
    // right, in the same rectangle.
    const QRectF line((bounds.width() - width) / 2, bounds.top(), width, bounds.height());
    const QColor text = hierarchicalColor(Hierarchy::primary, appearance);
    EmojiGlyphCache::draw(painter, line, m_reaction.emoji, emoji, text);
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(line.adjusted(emojiWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, countText());
}

void ReactionPill::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    hoverChanged(true);
}

void ReactionPill::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    hoverChanged(false);
}

// Called for the pill and, through its signal, for the popover. Moving from one to the other
// starts a hide on leaving, which the enter that follows cancels, so the popover stays open across
// the gap if the pointer arrives within kHideDelay.
void ReactionPill::hoverChanged(bool hovering) {
    m_leaveTask = TaskHandle();
    m_enterTask = TaskHandle();
    if (!hovering) {
        m_leaveTask = afterDelay(kHideDelay, false);
        return;
    }
    // Back over the pill or the popover: a pending hide is simply called off.
    if (!m_shown)
        m_enterTask = afterDelay(kShowDelay, true);
}

TaskHandle ReactionPill::afterDelay(double seconds, bool shown) {
    return TaskHandle::start([self = QPointer(this), clock = &m_clock, seconds, shown](CancelToken token)
                                 -> QCoro::Task<void> {
        try {
            co_await clock->sleep(seconds, token);
        } catch (...) {
            // Only a cancellation ends the sleep early; the check below sees it.
        }
        // The pill may be gone or the hover reversed by the time the wait ends; in either case the
        // popover must not change.
        if (token.isCancelled() || !self)
            co_return;
        self->setPopoverShown(shown);
    });
}

void ReactionPill::showReactionDetails() { setPopoverShown(true); }

void ReactionPill::toggle() {
    // Without this, a show still pending from the hover would open the popover just after the
    // click.
    m_enterTask = TaskHandle();
    setPopoverShown(false);
    const QPointer<AppModel> model = m_model;
    if (!model)
        return;
    // Detached and working on copies, so the request carries on even if the pill is destroyed or
    // given a new value meanwhile.
    TaskHandle::start([model, emoji = m_reaction.emoji, message = m_message](CancelToken) -> QCoro::Task<void> {
        if (model)
            co_await model->toggleReaction(emoji, message);
    }).detach();
}

void ReactionPill::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        setPopoverShown(true);
        return;
    }
    // Consumed just while the popover is open; otherwise Escape goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_shown) {
        setPopoverShown(false);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ReactionPill::hideEvent(QHideEvent *event) {
    QAbstractButton::hideEvent(event);
    // Pending tasks are dropped first, or a delayed show could open a popover for a pill that is
    // no longer visible.
    m_leaveTask = TaskHandle();
    m_enterTask = TaskHandle();
    setPopoverShown(false);
}

void ReactionPill::setPopoverShown(bool shown) {
    // Repeated calls for the same state end here, so no second window is created. Showing also
    // needs the model, which supplies the content.
    if (m_shown == shown || (shown && !m_model))
        return;
    m_shown = shown;
    if (!shown) {
        for (const QMetaObject::Connection &watch : std::as_const(m_popoverWatches))
            disconnect(watch);
        m_popoverWatches.clear();
        if (ReactionPopoverWindow *popover = m_popover) {
            // Cleared before hide(), so that code run as a result of hiding finds no popover left.
            m_popover = nullptr;
            popover->hide();
            // The call can come from the popover's own dismissRequested signal, so the window must
            // not be deleted while it is still emitting.
            popover->deleteLater();
        }
        return;
    }
    auto *popover = new ReactionPopoverWindow(this);
    m_popover = popover;
    connect(popover, &ReactionPopoverWindow::hoverChanged, this, &ReactionPill::hoverChanged);
    connect(popover, &ReactionPopoverWindow::dismissRequested, this, [this] { setPopoverShown(false); });
    // Only while shown: a timeline holds many pills, and few ever show their popover.
    const ReactionDetailsStore *store = m_model->reactionDetails.get();
    m_popoverWatches = {
        connect(m_model.data(), &AppModel::accountChanged, this, &ReactionPill::refreshPopoverContent),
        connect(store, &ReactionDetailsStore::revisionChanged, this, &ReactionPill::refreshPopoverContent),
        connect(store, &ReactionDetailsStore::messageVersionsChanged, this, &ReactionPill::refreshPopoverContent),
    };
    // The key may still be that of an earlier popover; left in place, an equal key would make the
    // refresh skip the new window and leave it without content.
    m_contentKey.clear();
    refreshPopoverContent();
    // Placed after the content is set and before it is shown, so the window does not first appear
    // elsewhere.
    popover->placeUnderAnchor();
    popover->show();
}

void ReactionPill::refreshPopoverContent() {
    if (!m_popover || !m_model)
        return;
    const QString key = popoverKey();
    // An unchanged key keeps the present content along with the pages already loaded. A changed
    // one replaces it with a new list that starts at the first page.
    if (key == m_contentKey)
        return;
    m_contentKey = key;
    m_popover->setContent(new ReactionPeoplePopover(*m_model, m_message, m_reaction, m_popover));
}

} // namespace orvane
