/*
 * Builds the search column's row model, delegate and list view, and keeps them in step with the
 * application model. Its change signals lead to showModel, which gathers a fresh Contents and
 * hands it to the row model to work out what differs. Width takes a separate path: showing the
 * column or resizing the viewport runs fitWidth, which has the rows measured again. Activated rows
 * come back through trigger, which starts a detached task on the application model.
 */
#include "App/Search/SearchResultsList.h"

#include "App/AppModel/AppModel.h"
#include "App/Search/SearchConversationTitles.h"
#include "App/Search/SearchResultsDelegate.h"
#include "App/Widgets/RowListView.h"
#include "Platform/TaskHandle.h"

#include <QVBoxLayout>

namespace orvane {

SearchResultsList::SearchResultsList(AppModel &model, SearchConversationTitles &titles, QWidget *parent)
    : QWidget(parent), m_model(model) {
    setMinimumWidth(kMinimumWidth);
    // The title lookup holds `titles` by reference and runs whenever a row's place is asked for,
    // so `titles` must outlive the row model.
    m_rows = new SearchResultsModel([&titles](const QString &id) { return titles.title(id); }, this);
    m_delegate = new SearchResultsDelegate(*m_rows, this);
    m_list = new RowListView(this);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_rows);
    m_list->setAccessibleName(QStringLiteral("Search results"));
    m_list->makeRowsActionable(
        [this](int row, const QRect &rowRect) { return m_delegate->actionArea(row, rowRect, m_list); });
    connect(m_list, &RowListView::rowTriggered, this, &SearchResultsList::trigger);
    m_list->viewport()->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    // The loop deduces one type for the whole braced list, so a signal with different parameters
    // can't be added here and needs its own connect. Changes that arrive while the column is
    // hidden are dropped; showEvent catches up by reading everything again.
    for (auto signal : {&AppModel::cachedResultsChanged, &AppModel::searchTextChanged, &AppModel::remoteResultsChanged,
                        &AppModel::remoteSearchStateChanged, &AppModel::remoteSearchErrorChanged,
                        &AppModel::remoteSearchTokenChanged, &AppModel::searchingGoogleChanged,
                        &AppModel::selectedSearchMessageChanged, &AppModel::conversationsChanged}) {
        connect(&model, signal, this, [this] {
            if (isVisible())
                showModel();
        });
    }
}

void SearchResultsList::showModel() {
    SearchResultsModel::Contents contents;
    contents.local = m_model.cachedResults();
    contents.queryEmpty = m_model.searchText().isEmpty();
    contents.remote = m_model.remoteResults();
    contents.remoteState = m_model.remoteSearchState();
    contents.remoteError = m_model.remoteSearchError();
    contents.moreRemote = m_model.remoteSearchToken().has_value();
    contents.searchingGoogle = m_model.searchingGoogle();
    if (m_model.selectedSearchMessage())
        contents.selectedID = m_model.selectedSearchMessage()->id;
    m_rows->setContents(std::move(contents));
    // setContents returns early when nothing in Contents differs, yet a conversation's title may
    // have changed, and that is looked up at paint time. Repainting the viewport picks it up.
    m_list->viewport()->update();
}

void SearchResultsList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The width goes first, so that the rows filled in next are measured for the column as it is
    // now shown.
    fitWidth();
    showModel();
}

void SearchResultsList::fitWidth() {
    // Text wraps at the column's width: a new width measures every row again.
    if (m_delegate->setWidth(m_list->viewport()->width()))
        m_list->reset();
}

bool SearchResultsList::eventFilter(QObject *watched, QEvent *event) {
    // The viewport is watched rather than this widget because text wraps at the viewport's width,
    // which can also change when a scroll bar takes space.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitWidth();
    return QWidget::eventFilter(watched, event);
}

void SearchResultsList::trigger(int row) {
    const QPointer<AppModel> model(&m_model);
    switch (m_rows->kind(row)) {
    case SearchResultsModel::Kind::localResult:
    case SearchResultsModel::Kind::googleResult:
        // The task may run after this widget or the rows are gone, so it captures a copy of the
        // message and a guarded model pointer, never `this`.
        TaskHandle::start([model, message = m_rows->message(row)](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->openRemoteResult(message);
        }).detach();
        break;
    case SearchResultsModel::Kind::loadMore:
        // The button's row stays in place during a search, so a second activation is ignored here
        // instead of asking for another page.
        if (!m_model.searchingGoogle()) {
            TaskHandle::start([model](CancelToken) -> QCoro::Task<void> {
                if (model)
                    co_await model->searchGoogle(true);
            }).detach();
        }
        break;
    default:
        break;
    }
}

} // namespace orvane
