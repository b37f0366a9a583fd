#pragma once

#include "App/Search/SearchResultsModel.h"

#include <QWidget>

namespace orvane {

class AppModel;
class RowListView;
class SearchConversationTitles;
class SearchResultsDelegate;

// The results column: one list of painted rows (no widget per row) that follows the model's
// results and server-search state while shown. Results and "Load more Google results" act like
// buttons, by click or from the keyboard: a result opens through the model; "Load more", while no
// server search runs, asks for the next page.
class SearchResultsList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 320;

    SearchResultsList(AppModel &model, SearchConversationTitles &titles, QWidget *parent = nullptr);

    [[nodiscard]] RowListView *list() const { return m_list; }
    [[nodiscard]] const SearchResultsModel &rows() const { return *m_rows; }
    [[nodiscard]] const SearchResultsDelegate &delegate() const { return *m_delegate; }
    // Reads the model's state into the rows now; done on every change while shown.
    void showModel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void trigger(int row);
    void fitWidth();

    AppModel &m_model;
    SearchResultsModel *m_rows;
    SearchResultsDelegate *m_delegate;
    RowListView *m_list;
};

} // namespace orvane
