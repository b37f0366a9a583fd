/*
 * Builds the sidebar's widgets once, in the constructor, then keeps them matched to the model
 * through signal connections. Changes that touch the rows go through scheduleRebuild(), which
 * marks a rebuild pending and queues one call; rebuildNow() clears the mark and rebuild() brings
 * m_rows up to date, trying narrow updates before a full one. The account, connection, text scale
 * and colours have methods of their own that write straight to the widgets. Clicks and menu
 * requests run the other way, from the list to a row of m_rows and on to the model or the row's
 * callback.
 */
#include "App/Sidebar/SidebarView.h"

#include "App/AppModel/AppModel.h"
#include "App/Sidebar/ConnectionDot.h"
#include "App/Sidebar/SidebarJumpButton.h"
#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/SidebarRowDelegate.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/AvatarView.h"
#include "App/Widgets/DesktopShortcutText.h"
#include "App/Widgets/NativeSidebarBackground.h"
#include "App/Widgets/RowListView.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/ThemedLabel.h"
#include "App/Widgets/Symbol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kMinimumWidth = 210;
// Only sizeHint() uses this. It has to stay between kMinimumWidth and the narrower maximum set in
// followTextScale(): 210 ≤ 224 ≤ 230.
constexpr int kIdealWidth = 224;

// The button comes back without an icon, because the icon's colour depends on the appearance:
// restyle() sets it. With no focus policy, a click leaves the keyboard focus where it was.
QToolButton *symbolButton(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

SidebarView::SidebarView(AppModel &model, ModelOperations operations, UrlOpener &urlOpener,
                         std::function<void()> openSettings, QWidget *parent)
    : QWidget(parent), m_model(model), m_operations(std::move(operations)), m_urlOpener(urlOpener) {
    setObjectName(QStringLiteral("sidebar"));
    // The background is in no layout, so resizeEvent() sizes it by hand; lowering it keeps it
    // beneath its sibling widgets.
    auto *background = new NativeSidebarBackground(this);
    background->lower();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 13, 14, 12);
    header->setSpacing(9);
    // Labels take a function of the appearance rather than a fixed colour, so the current theme's
    // tokens are looked up at each call.
    const ThemedLabel::Colour accent = [](Appearance appearance) {
        return AppThemeManager::shared().tokens().accent.resolved(appearance);
    };
    const ThemedLabel::Colour primary = [](Appearance appearance) {
        return AppThemeManager::shared().tokens().primary.resolved(appearance);
    };
    const ThemedLabel::Colour secondary = [](Appearance appearance) {
        return hierarchicalColor(Hierarchy::secondary, appearance);
    };
    auto *logo = new ThemedSymbol(QStringLiteral("bubble.left.and.bubble.right.fill"), 17, accent, this);
    m_title = new ThemedLabel(primary, QStringLiteral("Velquor"), this);
    m_title->setFont(systemFont(14, QFont::DemiBold));
    m_newConversation = symbolButton(this);
    m_newConversation->setToolTip(desktopShortcutText(tr("New conversation (⌘N)")));
    m_newConversation->setAccessibleName(tr("New conversation"));
    m_newConversation->setEnabled(model.canShow(AppWindow::newDMSheet));
    connect(m_newConversation, &QToolButton::clicked, this, [this] { m_model.setNewDMSheet(true); });
    header->addWidget(logo);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_newConversation);
    column->addLayout(header);

    auto *jumpRow = new QHBoxLayout;
    jumpRow->setContentsMargins(10, 0, 10, 12);
    auto *jump = new SidebarJumpButton(this);
    m_jump = jump;
    jump->setEnabled(model.canShow(AppWindow::commandPalette));
    connect(jump, &QAbstractButton::clicked, this, [this] { m_model.setPalette(true); });
    jumpRow->addWidget(jump);
    column->addLayout(jumpRow);

    m_rows = new SidebarListModel(this);
    // The rows carry this callback, and activate() runs it when the toggle's row is clicked. The
    // folding state itself stays here.
    m_rows->setToggleSpaces([this] { toggleSpaces(); });
    // Registers m_rows as a holder of the model's conversation list: one function gives the list
    // the rows hold, the other passes them a position edited in place with the conversation as it
    // was before.
    m_model.conversationListLoans.add(
        m_rows, [rows = m_rows] { return rows->heldList(); },
        [rows = m_rows](qsizetype position, const Conversation &before) { rows->editedInPlace(position, before); });
    m_list = new RowListView(this);
    m_list->setObjectName(QStringLiteral("sidebar-list"));
    m_list->setModel(m_rows);
    // The view does not take ownership of its delegate, so the list is also made its parent.
    m_list->setItemDelegate(new SidebarRowDelegate(*m_rows, m_list));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QAbstractItemView::clicked, this, &SidebarView::activate);
    connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarView::showMenu);
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(10, 0, 10, 0);
    listRow->addWidget(m_list);
    // The list alone has a stretch factor in this column, so it takes the spare height and keeps
    // the badge and footer at the bottom.
    column->addLayout(listRow, 1);

    m_demoBadge = new QWidget(this);
    auto *badge = new QHBoxLayout(m_demoBadge);
    badge->setContentsMargins(14, 8, 14, 8);
    badge->setSpacing(7);
    auto *demoSymbol = new ThemedSymbol(QStringLiteral("sparkle"), 11, accent, m_demoBadge);
    m_demoText = new ThemedLabel(accent, tr("Demo workspace"), m_demoBadge);
    m_demoText->setFont(systemFont(11, QFont::Medium));
    badge->addWidget(demoSymbol);
    badge->addWidget(m_demoText);
    badge->addStretch(1);
    column->addWidget(m_demoBadge);
    column->addWidget(new SeparatorLine(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(9);
    m_avatar = new AvatarView({}, this);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(3);
    auto *name = new ThemedLabel(primary, {}, this);
    name->setFont(systemFont(12, QFont::Medium));
    name->setElided(true);
    m_name = name;
    auto *connection = new QHBoxLayout;
    connection->setSpacing(4);
    m_dot = new ConnectionDot(this);
    auto *connectionText = new ThemedLabel(secondary, {}, this);
    connectionText->setElided(true);
    m_connection = connectionText;
    connection->addWidget(m_dot);
    connection->addWidget(m_connection);
    connection->addStretch(1);
    identity->addWidget(m_name);
    identity->addLayout(connection);
    m_settings = symbolButton(this);
    m_settings->setToolTip(desktopShortcutText(tr("Settings (⌘,)")));
    m_settings->setAccessibleName(tr("Settings"));
    // Has to come before the connection below, which moves openSettings away and leaves nothing
    // reliable to test.
    m_settings->setEnabled(bool(openSettings));
    connect(m_settings, &QToolButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings)
            openSettings();
    });
    footer->addWidget(m_avatar);
    footer->addLayout(identity, 1);
    footer->addWidget(m_settings);
    column->addLayout(footer);

    for (auto signal : {&AppModel::conversationsChanged, &AppModel::sidebarHeldUnreadIDChanged})
        connect(&model, signal, this, &SidebarView::scheduleRebuild);
    // Only a change of selection asks for scrolling. The flag outlives a hidden spell, so a
    // conversation selected meanwhile is revealed at the next show; clearing the selection also
    // drops a reveal still waiting.
    connect(&model, &AppModel::selectedIDChanged, this, [this] {
        m_revealSelection = m_model.selectedID().has_value();
        scheduleRebuild();
    });
    connect(&model, &AppModel::visibleSpaceLimitChanged, this, [this] {
        m_spacesExpanded = false;
        scheduleRebuild();
    });
    connect(&model, &AppModel::textScaleChanged, this, [this] {
        followTextScale();
        scheduleRebuild();
    });
    connect(&model, &AppModel::accountChanged, this, &SidebarView::followAccount);
    connect(&model, &AppModel::onlineChanged, this, &SidebarView::followConnection);
    connect(&model, &AppModel::busyChanged, this, &SidebarView::followConnection);
    connect(&model, &AppModel::isDemoChanged, this, [this] { m_demoBadge->setVisible(m_model.isDemo()); });
    connect(&AppThemeManager::shared(), &AppThemeManager::tokensChanged, this, &SidebarView::restyle);

    // The signals report changes only, so the starting state is read once here, after every widget
    // these methods touch exists. The first rebuild is called directly because scheduleRebuild()
    // does not queue one while the sidebar is hidden; the rows are thus filled when the
    // constructor returns.
    m_demoBadge->setVisible(m_model.isDemo());
    followAccount();
    followConnection();
    followTextScale();
    restyle();
    m_rebuildPending = true;
    rebuildNow();
}

// The pending mark is set before the early return, so a request made while hidden is kept for
// showEvent(). If three signals arrive in one turn while visible, the first queues a call and the
// other two return at m_rebuildQueued, giving one rebuild.
void SidebarView::scheduleRebuild() {
    m_rebuildPending = true;
    if (m_rebuildQueued || !isVisible())
        return;
    m_rebuildQueued = true;
    // Naming this as the context drops the call if the sidebar is destroyed first. Visibility is
    // tested again because the sidebar may have been hidden since; the pending mark then stays
    // set.
    QMetaObject::invokeMethod(this, [this] {
        m_rebuildQueued = false;
        if (isVisible())
            rebuildNow();
    }, Qt::QueuedConnection);
}

// Works whether or not the sidebar is visible. A queued call that arrives later finds nothing
// pending and returns. The mark is cleared before rebuilding, so a request raised during the
// rebuild is not lost.
void SidebarView::rebuildNow() {
    if (!m_rebuildPending)
        return;
    m_rebuildPending = false;
    rebuild();
}

void SidebarView::rebuild() {
    const std::optional<QString> &selected = m_model.selectedID();
    // Conversations edited in place since the last rebuild are followed row by row first, so that
    // the selection can still move on the rows as they stand.
    const ConversationEdits &edits = m_model.conversationEdits;
    // No value here means the edits cannot be followed by position; the steps below then work from
    // the current conversations.
    if (const std::optional<std::vector<qsizetype>> edited = edits.positionsEditedSince(m_listVersion))
        m_rows->followEdits(&m_model, m_model.conversations(), *edited, m_model.textScale());
    // Advanced even when no positions were given, so the next rebuild asks only about edits made
    // after this one.
    m_listVersion = edits.version();
    // A new limit or folding changes the Spaces section alone: it is refolded first, so that the
    // selection can then move on rows folded as asked.
    const auto listIndex = [this]() -> const ConversationIndex & { return m_model.conversationIndex(); };
    m_rows->refoldSpaces(&m_model, m_model.conversations(), listIndex, m_model.visibleSpaceLimit(), m_spacesExpanded,
                         m_model.textScale());
    // The full list of entries is built only when moveSelection() returns false, which says the
    // selection could not be moved on the existing rows.
    if (!m_rows->moveSelection(&m_model, m_model.conversations(), listIndex, m_model.visibleSpaceLimit(),
                               m_spacesExpanded, m_model.sidebarHeldUnreadID(), selected, m_model.textScale()))
        m_rows->update(&m_model,
                       SidebarEntries(m_model.conversations(), selected, m_model.visibleSpaceLimit(),
                                      m_spacesExpanded, m_model.sidebarHeldUnreadID()),
                       selected, m_model.textScale());
    // Row numbers are valid only once the steps above are done, so selecting and revealing come
    // last. Clearing the flag makes the reveal happen once: a later rebuild for other reasons
    // leaves the user's scroll position alone.
    m_list->setSelectedRows(m_rows->selectedRows());
    if (m_revealSelection && selected) {
        m_revealSelection = false;
        m_list->revealRow(m_rows->selectedRow());
    }
}

// The rows refold on a later turn of the event loop, not inside the click that asked for it.
void SidebarView::toggleSpaces() {
    m_spacesExpanded = !m_spacesExpanded;
    scheduleRebuild();
}

// A conversation is selected and the spaces toggle runs its callback; a click on any other row,
// such as a heading, does nothing.
void SidebarView::activate(const QModelIndex &index) {
    if (!index.isValid())
        return;
    const SidebarEntryRow row = m_rows->row(index.row());
    if (const Conversation *conversation = row.entry.conversation())
        SidebarEntryRow::select(m_model, m_operations, *conversation);
    else if (std::holds_alternative<SidebarEntries::SpacesToggle>(row.entry.value) && row.toggleSpaces)
        row.toggleSpaces();
}

// The position is in the viewport's coordinates, which indexAt() expects and which the mapping to
// the screen must start from. Rows without a conversation get no menu. popup() returns at once, so
// the menu is left to delete itself on closing.
void SidebarView::showMenu(const QPoint &position) {
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    const Conversation *conversation = m_rows->conversation(index.row());
    if (!conversation)
        return;
    QMenu *menu = SidebarEntryRow::conversationMenu(m_model, m_operations, m_urlOpener, *conversation, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

// Without an account the name falls back to "You" and the avatar gets no photo.
void SidebarView::followAccount() {
    const std::optional<ChatAccount> &account = m_model.account();
    const QString name = account ? account->name : tr("You");
    m_name->setText(name);
    m_avatar->setAvatar(Avatar{name, 26, false, account ? account->photoURL : std::nullopt, {}});
}

// Offline wins over busy: offline and busy together read "Offline". The dot shows only online or
// not, so it keeps the accent while connecting. The cast holds because the constructor makes m_dot
// a ConnectionDot.
void SidebarView::followConnection() {
    const bool online = m_model.online();
    // While the session starts or reconnects the status line says so; the footer agrees with it.
    m_connection->setText(!online ? tr("Offline") : m_model.busy() ? tr("Connecting…") : tr("Connected"));
    static_cast<ConnectionDot *>(m_dot)->setColour(online ? AppThemeManager::shared().tokens().accent
                                                          : systemOrange());
}

// Any scale above 1 raises the maximum width from 230 to 300. At 1.25 the connection text gets
// size 12.5; the rows receive the scale through rebuild() instead.
void SidebarView::followTextScale() {
    const double scale = m_model.textScale();
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(scale > 1.0 ? 300 : 230);
    m_connection->setFont(systemFont(10 * scale));
}

QSize SidebarView::sizeHint() const {
    return {kIdealWidth, QWidget::sizeHint().height()};
}

// Catches up on changes recorded while hidden; with none pending it costs nothing.
void SidebarView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    rebuildNow();
}

void SidebarView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void SidebarView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (auto *background = findChild<NativeSidebarBackground *>(QString(), Qt::FindDirectChildrenOnly))
        background->setGeometry(rect());
}

// Icons are made with a fixed colour, so they must be made again whenever the theme, palette or
// style changes. The dot is handed its colour too, hence followConnection().
void SidebarView::restyle() {
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearanceOf(this));
    m_newConversation->setIcon(Symbol::icon(QStringLiteral("square.and.pencil"), secondary));
    m_newConversation->setIconSize(QSize(15, 15));
    m_settings->setIcon(Symbol::icon(QStringLiteral("gearshape"), secondary));
    m_settings->setIconSize(QSize(13, 13));
    followConnection();
}

} // namespace orvane
