#include "App/Palette/CommandPalette.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"
#include "App/Palette/PaletteRowDelegate.h"
#include "App/Palette/PaletteSearchField.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/FirstDrawProbe.h"
#include "App/Widgets/RowListView.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/ShortcutLabel.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/BackgroundWork.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Platform/CodeUnits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace orvane {

namespace {

const QString kConversationRow = QStringLiteral("conversation:");
const QString kActionRow = QStringLiteral("action:");

} // namespace

CommandPalette::CommandPalette(AppModel &model, ModelOperations operations, Clock &clock, QWidget *parent)
    : QWidget(parent), m_model(model), m_operations(std::move(operations)), m_clock(clock) {
    setObjectName(QStringLiteral("command-palette"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *search = new QHBoxLayout;
    search->setContentsMargins(16, 16, 16, 16);
    search->setSpacing(12);
    m_field = new PaletteSearchField(this);
    m_field->setFixedHeight(24);
    m_field->onTextChange = [this](const QString &text) { queryChanged(text); };
    m_field->onMove = [this](int delta) { moveSelection(delta); };
    m_field->onActivate = [this] { activateSelection(); };
    m_field->onEscape = [this] { close(); };
    search->addWidget(new ThemedSymbol(QStringLiteral("magnifyingglass"), 17, [](Appearance appearance) {
        return AppThemeManager::shared().tokens().accent.resolved(appearance);
    }, this));
    search->addWidget(m_field, 1);
    search->addWidget(new ShortcutLabel(QStringLiteral("esc"), this));
    column->addLayout(search);
    column->addWidget(new SeparatorLine(this));

    m_results = new PaletteResultsModel(this);
    m_list = new RowListView(this);
    m_list->setObjectName(QStringLiteral("command-palette-results"));
    m_list->setModel(m_results);
    m_delegate = new PaletteRowDelegate(*m_results, m_list);
    m_list->setItemDelegate(m_delegate);
    // Always of a fixed height, which fitList() takes as the list's whole share of the palette's.
    m_list->setFixedHeight(0);
    connect(m_list, &QAbstractItemView::clicked, this, &CommandPalette::activateRow);
    m_listRow = new QHBoxLayout;
    m_listRow->setContentsMargins(8, 8, 8, 8);
    m_listRow->addWidget(m_list);
    column->addLayout(m_listRow);
    column->addWidget(new SeparatorLine(this));

    auto *footer = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::tertiary, appearance); },
                                   tr("↑ ↓ to navigate · Return to open · Esc to close"), this);
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setFont(systemFont(10));
    column->addWidget(footer);

    m_probe = new FirstDrawProbe(*this);
    connect(&model, &AppModel::conversationsChanged, this, &CommandPalette::conversationsChanged);
    // The list is kept three times over: by the index, by the matches and by the rows shown. The
    // rows are reset with the matches after any change of the list.
    const auto keptAsIs = [](qsizetype, const Conversation &) {};
    m_model.conversationListLoans.add(this, [this] { return &m_conversations; }, keptAsIs);
    m_model.conversationListLoans.add(m_results, [results = m_results] { return results->heldList(); }, keptAsIs);
    // An index a build reads on the pool is not lent: the edit copies the list instead.
    m_model.conversationListLoans.add(
        this, [this] { return m_index && m_index.get() != m_indexBuildFrom ? &m_index->heldList() : nullptr; },
        [this](qsizetype position, const Conversation &before) { indexEditedInPlace(position, before); });
    connect(&model, &AppModel::paletteChanged, this, [this] { paletteShownChanged(m_model.palette()); });

    m_field->setActive(m_model.palette());
    refreshMatches(false);
    if (QAInteractionBenchmark::isEnabled()) {
        QPointer<CommandPalette> palette(this);
        CommandPalette::benchmarkDriver() = [palette](const QString &query) {
            if (palette)
                palette->setBenchmarkQuery(query);
        };
    }
    updateProbe();
}

CommandPalette::~CommandPalette() = default;

QList<Conversation> CommandPalette::matches() const {
    QList<Conversation> listed;
    listed.reserve(qsizetype(m_matches->size()));
    for (const qsizetype index : *m_matches)
        listed.append(m_conversations.at(index));
    return listed;
}

QList<CommandPaletteAction> CommandPalette::matchingActions() const {
    return CommandPaletteAction::matching(m_query, m_model.environment().windows);
}

std::optional<QString> CommandPalette::selectedRowID() const {
    const qsizetype conversations = qsizetype(m_matches->size());
    if (m_selected >= 0 && m_selected < conversations)
        return kConversationRow + m_conversations.at((*m_matches)[std::size_t(m_selected)]).id;
    const QList<CommandPaletteAction> actions = matchingActions();
    const qsizetype k = m_selected - conversations;
    if (k >= 0 && k < actions.size())
        return kActionRow + QString::number(actions.at(k).id);
    return std::nullopt;
}

// Compared where they stand: the matches of an empty query are every conversation, 100,000 at scale.
int CommandPalette::selectionIndex(const QString &rowID) const {
    if (rowID.startsWith(kConversationRow)) {
        const QStringView id = QStringView(rowID).mid(kConversationRow.size());
        const auto found = std::find_if(m_matches->cbegin(), m_matches->cend(),
                                        [&](qsizetype position) { return m_conversations.at(position).id == id; });
        return found == m_matches->cend() ? 0 : int(found - m_matches->cbegin());
    }
    if (rowID.startsWith(kActionRow)) {
        bool number = false;
        const int id = rowID.mid(kActionRow.size()).toInt(&number);
        const QList<CommandPaletteAction> actions = matchingActions();
        const auto found = std::find_if(actions.cbegin(), actions.cend(),
                                        [&](const CommandPaletteAction &action) { return number && action.id == id; });
        return found == actions.cend() ? 0 : int(m_matches->size() + (found - actions.cbegin()));
    }
    return 0;
}

const PaletteTitleIndex &CommandPalette::currentIndex() {
    const QList<Conversation> &current = m_model.conversations();
    if (!m_index || !m_index->indexes(current)) {
        std::shared_ptr<PaletteTitleIndex> previous = std::move(m_index);
        m_index = std::make_shared<PaletteTitleIndex>(current, previous.get());
        releaseInBackground(std::move(previous));
    }
    return *m_index;
}

// Prepared titles and the order of equal scores hold for an edit that keeps the title and the id.
void CommandPalette::indexEditedInPlace(qsizetype position, const Conversation &before) {
    const Conversation &after = m_index->conversations().at(position);
    if (text::sameCodeUnits(after.title, before.title) && text::sameCodeUnits(after.id, before.id))
        return;
    // The list goes at once, so that the next edit finds it no more shared than before; the
    // prepared titles go on the pool.
    m_index->heldList() = QList<Conversation>();
    releaseInBackground(std::move(m_index));
    // Earlier matches no longer tell where a query typed on can match.
    m_rankedQuery.reset();
}

void CommandPalette::refreshMatches(bool keepSelection) {
    const std::optional<QString> remembered = keepSelection ? selectedRowID() : std::nullopt;
    setMatchesStale(false);
    const PaletteTitleIndex &index = currentIndex();
    const bool sameList = index.indexes(m_conversations);
    m_conversations = index.conversations();
    std::vector<qsizetype> ranked;
    if (!m_query.startsWith(u'>')) {
        // A query typed on from the last one over the same list need only look among its matches.
        ranked = m_rankedQuery && sameList ? index.rank(m_query, *m_rankedQuery, *m_matches) : index.rank(m_query);
        m_rankedQuery = m_query;
    } else {
        m_rankedQuery.reset();
    }
    m_matches = std::make_shared<const std::vector<qsizetype>>(std::move(ranked));

    m_selected = remembered ? selectionIndex(*remembered) : 0;
    showResults();
}

void CommandPalette::queryChanged(const QString &query) {
    (void)InteractionMetrics::start(QStringLiteral("palette_filter"));
    m_query = query;
    refreshMatches(false);
    ++m_drawRevision;
    updateProbe();
}

std::function<void(const QString &)> &CommandPalette::benchmarkDriver() {
    static std::function<void(const QString &)> driver;
    return driver;
}

void CommandPalette::setBenchmarkQuery(const QString &query) {
    m_query = query;
    m_field->setQuery(query);
    refreshMatches(false);
    ++m_drawRevision;
    updateProbe();
}

void CommandPalette::moveSelection(int delta) {
    const int count = int(m_matches->size() + std::size_t(matchingActions().size()));
    const int moved = std::clamp(m_selected + delta, 0, std::max(count - 1, 0));
    if (moved == m_selected)
        return;
    m_selected = moved;
    showSelection();
}

void CommandPalette::activateSelection() {
    const int conversations = int(m_matches->size());
    if (m_selected >= 0 && m_selected < conversations) {
        open(m_conversations.at((*m_matches)[std::size_t(m_selected)]));
        return;
    }
    const QList<CommandPaletteAction> actions = matchingActions();
    const int k = m_selected - conversations;
    if (k >= 0 && k < actions.size())
        run(actions.at(k));
}

void CommandPalette::close() {
    if (!m_model.palette())
        return;
    m_model.setPalette(false);
    m_model.setFocusComposer(QUuid::createUuid());
}

void CommandPalette::open(const Conversation &conversation) {
    const QString id = conversation.id;
    if (m_model.palette() && m_model.selectedID() != id)
        Q_EMIT otherConversationChosen(id);
    close();
    m_model.setSearchVisible(false);
    if (m_operations.selectConversation)
        m_operations.selectConversation(id);
}

void CommandPalette::run(const CommandPaletteAction &action) {
    const int id = action.id;
    close();
    switch (id) {
    case 0:
        m_model.setSearchSpace(std::nullopt);
        m_model.setSearchVisible(true);
        m_model.setSelectedSearchMessage(std::nullopt);
        m_model.scheduleLocalSearch();
        break;
    case 1:
        m_model.setNewDMSheet(true);
        break;
    case 2:
        if (m_operations.chooseAttachment)
            m_operations.chooseAttachment();
        break;
    case 3:
        m_model.setMeetingSheet(true);
        break;
    case 4:
        m_model.setJoinSheet(true);
        break;
    default:
        if (m_operations.refresh)
            m_operations.refresh();
        break;
    }
}

void CommandPalette::conversationsChanged() {
    if (!m_model.palette()) {
        setMatchesStale(true);
        return;
    }
    // Several changes in one turn re-rank once.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_refreshQueued = false;
        if (m_model.palette())
            refreshMatches(true);
        else
            setMatchesStale(true);
    }, Qt::QueuedConnection);
}

void CommandPalette::setMatchesStale(bool stale) {
    if (stale == m_matchesStale)
        return;
    m_matchesStale = stale;
    if (!stale) {
        m_staleRefresh = TaskHandle();
        return;
    }
    QPointer<CommandPalette> palette(this);
    Clock *clock = &m_clock;
    m_staleRefresh = TaskHandle::start([palette, clock](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(kStaleRefreshDelay, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (palette && !token.isCancelled() && palette->m_matchesStale)
            palette->refreshStaleMatches();
    });
}

// A list with no index to start from (the first one, or one whose title changed in place) takes
// over a hundred milliseconds to index at scale: more than a refresh nobody asked for may stall
// the window. Only one build runs; a list that changed meanwhile is refreshed once it is there.
void CommandPalette::refreshStaleMatches() {
    if (m_indexBuilding)
        return;
    if (m_index && m_index->indexes(m_model.conversations())) {
        refreshMatches(true);
        return;
    }
    m_indexBuilding = true;
    m_indexBuildFrom = m_index.get();
    // The list goes into the index, so that nothing else keeps it shared for the build's sake.
    QFuture<std::shared_ptr<PaletteTitleIndex>> building =
        inBackground([list = m_model.conversations(), from = m_index]() mutable {
            return std::make_shared<PaletteTitleIndex>(std::move(list), from.get());
        });
    m_indexBuild = TaskHandle::start([palette = QPointer<CommandPalette>(this), building = std::move(building),
                                      from = m_index](CancelToken token) mutable {
        // The captures live as long as the task: the index the build starts from is handed over,
        // to be let go on the pool.
        return indexWhenBuilt(palette, std::move(building), std::move(from), std::move(token));
    });
}

QCoro::Task<void> CommandPalette::indexWhenBuilt(QPointer<CommandPalette> palette,
                                                 QFuture<std::shared_ptr<PaletteTitleIndex>> building,
                                                 std::shared_ptr<PaletteTitleIndex> from, CancelToken token) {
    std::shared_ptr<PaletteTitleIndex> built = co_await building;
    if (palette && !token.isCancelled()) {
        palette->indexBuilt(std::move(built), std::move(from));
    } else {
        releaseInBackground(std::move(built));
        releaseInBackground(std::move(from));
    }
}

// The built index is right for the list it was made from, whatever the model holds now: it takes
// the place of the one it was made from, unless showing the palette made a newer one meanwhile.
void CommandPalette::indexBuilt(std::shared_ptr<PaletteTitleIndex> built, std::shared_ptr<PaletteTitleIndex> from) {
    m_indexBuilding = false;
    m_indexBuildFrom = nullptr;
    if (!m_index || m_index == from)
        std::swap(m_index, built);
    releaseInBackground(std::move(built));
    releaseInBackground(std::move(from));
    if (m_matchesStale && !m_model.palette())
        refreshStaleMatches();
}

void CommandPalette::paletteShownChanged(bool shown) {
    m_field->setActive(shown);
    if (!m_query.isEmpty()) {
        m_query.clear();
        m_field->setQuery(m_query);
        refreshMatches(false);
    } else if (shown && m_matchesStale) {
        refreshMatches(false);
    }
    m_selected = 0;
    highlight();
    if (shown) {
        ++m_drawRevision;
        m_list->scrollToTop();
    }
    updateProbe();
}

void CommandPalette::showResults() {
    m_results->setContents(m_conversations, m_matches, matchingActions(), m_selected);
    fitList();
    showSelection();
}

void CommandPalette::showSelection() {
    highlight();
    m_list->revealRow(m_results->rowOf(m_selected));
}

void CommandPalette::highlight() {
    m_results->setSelected(m_selected);
    m_list->setSelectedRows({m_results->rowOf(m_selected)});
}

void CommandPalette::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    painter.fillRect(rect(), AppThemeManager::shared().tokens().surface.resolved(appearance));
}

void CommandPalette::setHeightLimit(int limit) {
    if (limit == m_heightLimit)
        return;
    m_heightLimit = limit;
    fitList();
}

void CommandPalette::fitList() {
    int height = 0;
    const int rows = m_results->rowCount();
    for (int row = 0; row < rows && height < kMaximumListHeight; ++row)
        height += m_delegate->rowHeight(row);
    // Everything but the list keeps its height.
    const int rest = QWidget::sizeHint().height() - m_list->minimumHeight();
    const int fitted = std::min({height, kMaximumListHeight, std::max(0, m_heightLimit - rest)});
    if (m_list->minimumHeight() != fitted || m_list->maximumHeight() != fitted) {
        m_list->setFixedHeight(fitted);
        // A list not yet shown tells the palette's layout nothing of its new height, and the
        // palette's layout would measure its row from what that row measured before.
        m_listRow->invalidate();
        layout()->invalidate();
    }
    m_list->setVerticalScrollBarPolicy(height > fitted ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void CommandPalette::updateProbe() {
    const bool shown = m_model.palette();
    m_probe->update(2 * m_drawRevision + (shown ? 1 : 0),
                    shown ? QStringList{QStringLiteral("palette_open"), QStringLiteral("palette_filter")} : QStringList{});
}

void CommandPalette::activateRow(const QModelIndex &index) {
    if (!index.isValid())
        return;
    switch (m_results->kind(index.row())) {
    case PaletteResultsModel::Kind::conversation:
        open(m_results->conversation(index.row()));
        break;
    case PaletteResultsModel::Kind::action:
        run(m_results->action(index.row()));
        break;
    default:
        break;
    }
}

QSize CommandPalette::sizeHint() const {
    return {kWidth, QWidget::sizeHint().height()};
}

} // namespace orvane
