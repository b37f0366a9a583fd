#pragma once

#include "App/Operations/ModelOperations.h"
#include "App/Palette/CommandPaletteAction.h"
#include "App/Palette/PaletteResultsModel.h"
#include "App/Palette/PaletteTitleIndex.h"
#include "Chat/Conversation.h"
#include "Platform/TaskHandle.h"

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace orvane {

class AppModel;
class Clock;
class FirstDrawProbe;
class PaletteRowDelegate;
class PaletteSearchField;
class RowListView;

// The keyboard palette over the window: typing part of a title lists the matching conversations,
// a query beginning with ">" lists the actions. It stays in the window while hidden, keeping its
// state; it opens with an empty query, every conversation and every action, the first row
// highlighted. Conversation list changes apply at once while shown and, while hidden, in one
// refresh a quarter of a second after the first change, whose titles are prepared on the pool.
// Each list's titles are prepared once, so that a keystroke only scores them.
class CommandPalette final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 540;
    static constexpr int kMaximumListHeight = 360;
    static constexpr double kStaleRefreshDelay = 0.25;

    CommandPalette(AppModel &model, ModelOperations operations, Clock &clock, QWidget *parent = nullptr);
    ~CommandPalette() override;

    [[nodiscard]] const QString &query() const { return m_query; }
    // The listed conversations, in display order.
    [[nodiscard]] QList<Conversation> matches() const;
    [[nodiscard]] qsizetype matchCount() const { return qsizetype(m_matches->size()); }
    [[nodiscard]] int selected() const { return m_selected; }
    [[nodiscard]] qint64 drawRevision() const { return m_drawRevision; }
    [[nodiscard]] bool matchesStale() const { return m_matchesStale; }
    [[nodiscard]] PaletteSearchField *field() const { return m_field; }
    [[nodiscard]] RowListView *list() const { return m_list; }
    [[nodiscard]] const PaletteResultsModel &results() const { return *m_results; }

    [[nodiscard]] QList<CommandPaletteAction> matchingActions() const;
    // "conversation:<id>" or "action:<id>" of the highlighted row; none outside both lists.
    [[nodiscard]] std::optional<QString> selectedRowID() const;

    void refreshMatches(bool keepSelection);
    void queryChanged(const QString &query);
    void moveSelection(int delta);
    void activateSelection();
    void close();
    void open(const Conversation &conversation);
    void run(const CommandPaletteAction &action);
    // Sets the query without a keystroke and without timing it, for the QA benchmark.
    void setBenchmarkQuery(const QString &query);
    // The most recently made palette's setBenchmarkQuery, registered only in a benchmark run.
    // Main thread only.
    [[nodiscard]] static std::function<void(const QString &)> &benchmarkDriver();

    // The tallest the palette may be, as its place in the window allows: the list shows fewer
    // rows rather than run over the footer.
    void setHeightLimit(int limit);

    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    // A conversation other than the shown one was chosen; the palette closes right after.
    void otherConversationChosen(const QString &conversationID);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The position of a row id among the current matches and actions; 0 for an id not listed.
    [[nodiscard]] int selectionIndex(const QString &rowID) const;
    void conversationsChanged();
    void paletteShownChanged(bool shown);
    void setMatchesStale(bool stale);
    // The hidden palette's refresh: the index of the current list is made on the pool unless the
    // palette holds it already.
    void refreshStaleMatches();
    static QCoro::Task<void> indexWhenBuilt(QPointer<CommandPalette> palette,
                                            QFuture<std::shared_ptr<PaletteTitleIndex>> building,
                                            std::shared_ptr<PaletteTitleIndex> from, CancelToken token);
    void indexBuilt(std::shared_ptr<PaletteTitleIndex> built, std::shared_ptr<PaletteTitleIndex> from);
    // The index of the model's current list, made from the last one when the list changed.
    const PaletteTitleIndex &currentIndex();
    void indexEditedInPlace(qsizetype position, const Conversation &before);
    void showResults();
    void showSelection();
    // Draws the highlighted row as such and tells assistive technology it is the selected one.
    void highlight();
    void updateProbe();
    void fitList();
    void activateRow(const QModelIndex &index);

    AppModel &m_model;
    const ModelOperations m_operations;
    Clock &m_clock;

    QString m_query;
    // The list the matches point into.
    QList<Conversation> m_conversations;
    std::shared_ptr<PaletteTitleIndex> m_index;
    PaletteResultsModel::Matches m_matches = std::make_shared<const std::vector<qsizetype>>();
    // The query m_matches are the ranking of; none while they rank nothing (an action query).
    std::optional<QString> m_rankedQuery;
    int m_selected = 0;
    qint64 m_drawRevision = 0;
    bool m_matchesStale = false;
    bool m_refreshQueued = false;
    int m_heightLimit = QWIDGETSIZE_MAX;
    TaskHandle m_staleRefresh;
    // The hidden palette's index being made on the pool, and the index it starts from, if any.
    TaskHandle m_indexBuild;
    bool m_indexBuilding = false;
    const PaletteTitleIndex *m_indexBuildFrom = nullptr;

    PaletteSearchField *m_field;
    PaletteResultsModel *m_results;
    PaletteRowDelegate *m_delegate;
    RowListView *m_list;
    QHBoxLayout *m_listRow;
    FirstDrawProbe *m_probe;
};

} // namespace orvane
