/*
 * Lets the user pick one emoji from a grid by mouse or keyboard and reports the choice through a
 * callback. The query and the expanded flag determine the list through emojis(); showCells puts
 * that list into the grid, and keyboard moves recompute it the same way, so both agree on the
 * order. Focus is remembered as a symbol in m_focused, not as an index, which lets it be looked up
 * again after the list changes. Keys arrive by two paths: eventFilter sees those of the search
 * field first, and keyPressEvent takes what the focused child leaves unhandled.
 */
#include "App/Reactions/ReactionPicker.h"

#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Reactions/EmojiChoice.h"
#include "App/Reactions/EmojiGrid.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"
#include "Platform/Text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kPadding = 12;
constexpr int kSpacing = 9;
constexpr double kCornerRadius = 12;
constexpr double kCaptionSize = 10;
constexpr char32_t kVariationSelector16 = 0xFE0F;

// One character that shows as an emoji: what may be chosen beyond the catalogue.
bool isSingleEmoji(const QString &text) {
    // Counts user-perceived characters, so an emoji made of several code points still passes as
    // one, while two emoji in a row do not.
    if (text::characterCount(text) != 1)
        return false;
    const QList<uint> scalars = text.toUcs4();
    // Either sign is enough. A heart written as U+2764 U+FE0F passes by its selector even though
    // U+2764 alone defaults to text style; a plain letter "a" has neither and is refused.
    return std::any_of(scalars.cbegin(), scalars.cend(), [](uint scalar) {
        return scalar == kVariationSelector16 || text::hasEmojiPresentation(scalar);
    });
}

void setForeground(QWidget &widget, QPalette::ColorRole role, const QColor &colour) {
    // applyColours runs on every paint, and setting a palette schedules another one, so an
    // unchanged colour must stop here or the picker would repaint endlessly.
    if (widget.palette().color(role) == colour)
        return;
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

} // namespace

ReactionPicker::ReactionPicker(ChatMessage message, Choose choose, Close close, QWidget *parent)
    : ReactionPicker(std::move(message), std::move(choose), std::move(close), LocalInteractionStats::shared(), parent) {}

// Both callbacks are called without a test, so neither may be empty. The stats object is held by
// reference and has to outlive the picker.
ReactionPicker::ReactionPicker(ChatMessage message, Choose choose, Close close, LocalInteractionStats &stats,
                               QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_choose(std::move(choose)), m_close(std::move(close)),
      m_stats(stats) {
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(QStringLiteral("React"), this);
    m_title->setFont(systemFont(12, QFont::DemiBold));
    m_closeButton = new QToolButton(this);
    m_closeButton->setAutoRaise(true);
    // Clicking the button does not take the keyboard focus away from the cell or the search field.
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setIconSize(QSize(10, 10));
    m_closeButton->setAccessibleName(QStringLiteral("Close reactions"));
    connect(m_closeButton, &QToolButton::clicked, this, [this] { m_close(); });
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_closeButton);
    stack->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Find or paste an emoji"));
    m_search->setAccessibleName(QStringLiteral("Find an emoji"));
    // The field would handle Return itself, and Down would not lead to the grid; the filter gets
    // these keys before the field does.
    m_search->installEventFilter(this);
    m_search->hide();
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &query) {
        m_query = query;
        showCells();
    });
    stack->addWidget(m_search);

    m_grid = new EmojiGrid(this);
    connect(m_grid, &EmojiGrid::chosen, this, [this](const QString &symbol) { m_choose(symbol); });
    // Keeps m_focused in step when a cell gains focus by a way other than setFocused, so arrows
    // and Return continue from that cell.
    connect(m_grid, &EmojiGrid::cellFocused, this, [this](const QString &symbol) { m_focused = symbol; });
    stack->addWidget(m_grid, 0, Qt::AlignHCenter);

    m_noMatch = new QLabel(QStringLiteral("No matching emoji"), this);
    m_noMatch->setFont(systemFont(kCaptionSize));
    m_noMatch->setContentsMargins(0, 8, 0, 8);
    stack->addWidget(m_noMatch);

    m_more = new QToolButton(this);
    m_more->setAutoRaise(true);
    m_more->setText(QStringLiteral("More reactions"));
    m_more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_more->setFont(systemFont(12));
    m_more->setIconSize(QSize(12, 12));
    connect(m_more, &QToolButton::clicked, this, &ReactionPicker::expand);
    stack->addWidget(m_more, 0, Qt::AlignLeft);

    applyColours();
    showCells();
}

QList<ReactionEmoji> ReactionPicker::emojis(const QString &query, bool expanded) {
    const std::span<const ReactionEmoji> catalog = ReactionEmoji::catalog();
    const QString trimmed = text::trimmed(query);
    if (trimmed.isEmpty()) {
        // Relies on the catalogue holding at least kQuickCount entries, with the quick reactions
        // at its front.
        const qsizetype count = expanded ? qsizetype(catalog.size()) : ReactionEmoji::kQuickCount;
        return QList<ReactionEmoji>(catalog.begin(), catalog.begin() + count);
    }
    const QLocale locale;
    const QString needle = locale.toLower(trimmed);
    QList<ReactionEmoji> found;
    for (const ReactionEmoji &entry : catalog) {
        // Name and query are lowered by the same locale, so "HEART" finds each name containing
        // "heart". The symbol is compared canonically, which lets a pasted emoji match despite a
        // different but equivalent encoding.
        if (text::canonicallyEqual(entry.symbol, trimmed) || locale.toLower(entry.name).contains(needle))
            found.append(entry);
    }
    // Reached when the catalogue has no match, so a pasted emoji that it does contain keeps its
    // catalogue name.
    if (found.isEmpty() && isSingleEmoji(trimmed))
        found.append({trimmed, QStringLiteral("Custom emoji")});
    return found;
}

QList<ReactionEmoji> ReactionPicker::currentList() const { return emojis(m_query, m_expanded); }

bool ReactionPicker::isSelected(const ReactionEmoji &emoji) const {
    return std::any_of(m_message.reactions.cbegin(), m_message.reactions.cend(), [&](const MessageReaction &reaction) {
        // Other people's reactions are in the list too; a set ownReactionName is what tells the
        // user's own.
        return reaction.ownReactionName && text::canonicallyEqual(reaction.emoji, emoji.symbol);
    });
}

QList<EmojiChoice *> ReactionPicker::cells() const { return m_grid->cells(); }

void ReactionPicker::showCells() {
    const QList<ReactionEmoji> list = currentList();
    // The three values describe the old layout and have to be read before the grid and the field
    // are updated below.
    const int rowsBefore = m_grid->rowCount();
    const bool emptyBefore = m_grid->isHidden();
    // isVisibleTo asks whether the field would show along with the picker, so the answer also
    // holds while the picker itself is hidden.
    const bool expandedBefore = m_search->isVisibleTo(this);
    m_grid->setEntries(list, [this](const ReactionEmoji &emoji) { return isSelected(emoji); });
    m_grid->setVisible(!list.isEmpty());
    m_noMatch->setVisible(list.isEmpty());
    m_search->setVisible(m_expanded);
    m_more->setVisible(!m_expanded);
    // A keystroke that keeps the grid's rows leaves every size as it was: nothing to lay out again.
    const bool reshaped = m_grid->rowCount() != rowsBefore || list.isEmpty() != emptyBefore
                          || m_expanded != expandedBefore;
    if (isVisible() && reshaped) {
        // The grid's new size reaches the layouts above it only at the next event-loop turn; the
        // window would keep its old height until then.
        for (QWidget *widget = m_grid; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
            if (widget->layout())
                widget->layout()->invalidate();
        }
        window()->adjustSize();
    }
}

void ReactionPicker::expand() {
    m_expanded = true;
    // Makes the field visible before it is given the focus. That focus then clears m_focused
    // through eventFilter.
    showCells();
    m_search->setFocus(Qt::OtherFocusReason);
}

// A null symbol, or one that no cell carries, changes only the remembered value; the widget focus
// stays where it is.
void ReactionPicker::setFocused(const std::optional<QString> &symbol) {
    m_focused = symbol;
    for (EmojiChoice *cell : m_grid->cells()) {
        if (symbol && cell->emoji().symbol == *symbol) {
            cell->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ReactionPicker::moveFocus(int step) {
    const QList<ReactionEmoji> list = currentList();
    if (list.isEmpty())
        return;
    // Stays 0 when nothing is focused or when the focused symbol has been filtered out of the
    // list.
    qsizetype position = 0;
    if (m_focused) {
        const auto found = std::find_if(list.cbegin(), list.cend(),
                                        [&](const ReactionEmoji &entry) { return entry.symbol == *m_focused; });
        if (found != list.cend())
            position = found - list.cbegin();
    }
    // From position 10 of 12, a step of 5 gives 15 and is clamped to 11, so Down near the end
    // lands on the last cell rather than staying put.
    position = std::clamp<qsizetype>(position + step, 0, list.size() - 1);
    setFocused(list.at(position).symbol);
}

void ReactionPicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag limits both the count and
    // the initial focus to the first.
    if (m_counted)
        return;
    m_counted = true;
    m_stats.recordCount(QStringLiteral("reaction_picker"));
    // After the window is up, so that the focus lands in it.
    QTimer::singleShot(0, this, [this] {
        // Read when the timer fires, so the first cell is that of the list current by then. With
        // the picker as context, the timer does nothing once it is destroyed.
        const QList<ReactionEmoji> list = currentList();
        setFocused(list.isEmpty() ? std::nullopt : std::optional<QString>(list.constFirst().symbol));
    });
}

void ReactionPicker::keyPressEvent(QKeyEvent *event) {
    const bool inSearch = m_search->hasFocus();
    switch (event->key()) {
    case Qt::Key_Escape:
        m_close();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // In the search field the arrows belong to the text cursor, so they go on to the base
        // class.
        if (inSearch)
            break;
        // Left and Right move by one cell, Up and Down by a whole row of kColumns cells.
        moveFocus(event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1
                  : event->key() == Qt::Key_Down ? EmojiGrid::kColumns : -EmojiGrid::kColumns);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (inSearch)
            break;
        if (m_focused)
            m_choose(*m_focused);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool ReactionPicker::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_search)
        return QWidget::eventFilter(watched, event);
    // While the user types no cell is the target of Return. The event itself goes on, so the field
    // still receives its focus.
    if (event->type() == QEvent::FocusIn) {
        m_focused.reset();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down) {
            const QList<ReactionEmoji> list = currentList();
            setFocused(list.isEmpty() ? std::nullopt : std::optional<QString>(list.constFirst().symbol));
            // Returning true keeps the key from the field.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QList<ReactionEmoji> list = currentList();
            if (!list.isEmpty())
                m_choose(list.constFirst().symbol);
            // Consumed even when there is no result, so Return on an empty grid does nothing.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReactionPicker::applyColours() {
    const Appearance appearance = appearanceOf(this);
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
    setForeground(*m_title, QPalette::WindowText, secondary);
    setForeground(*m_noMatch, QPalette::WindowText, secondary);
    setForeground(*m_more, QPalette::ButtonText, secondary);
    // The property remembers the colour the icons were last made in. Without it each paint would
    // set new icons, and that would request the next paint.
    if (property("tint").value<QColor>() != secondary) {
        setProperty("tint", secondary);
        m_closeButton->setIcon(Symbol::icon(QStringLiteral("xmark"), secondary));
        m_more->setIcon(Symbol::icon(QStringLiteral("face.smiling"), secondary));
    }
}

void ReactionPicker::paintEvent(QPaintEvent *) {
    // Children paint after their parent, so colours set here reach them in this same pass.
    applyColours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor surface = AppThemeManager::shared().tokens().surface.resolved(this);
    // Rounded only where the window around shows through; an opaque host's own colour would show
    // in the corners.
    if (!window()->testAttribute(Qt::WA_TranslucentBackground)) {
        painter.fillRect(rect(), surface);
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, surface);
}

} // namespace orvane
