#pragma once

#include "App/Operations/ModelOperations.h"
#include "App/Search/SearchConversationTitles.h"
#include "App/Timeline/Row/MessageRowServices.h"

#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;

namespace orvane {

class AppModel;
class Clock;
class ComposerSymbolButton;
class SearchFilterBar;
class SearchMessageContext;
class SearchResultsList;

// The message search, in place of the conversation while the model's `searchVisible` holds: a
// way back, the query with "Search Google", the filters, and below them the results beside the
// picked message's context. It keeps no search state: everything it shows is the model's, and
// it follows the model only while shown. Typing writes the query (each keystroke searches the
// cache); Return or "Search Google" asks Google. Leaving it, by any way, gives the keyboard to the
// composer of what shows instead.
class SearchView final : public QWidget {
    Q_OBJECT

public:
    SearchView(AppModel &model, MessageRowServices services, ModelOperations operations, Clock &clock,
               QWidget *parent = nullptr);

    // Leaves the search; the query, filters and results stay for the next time.
    void leaveSearch();

    [[nodiscard]] QLineEdit *queryField() const { return m_field; }
    [[nodiscard]] QPushButton *searchGoogleButton() const { return m_searchGoogle; }
    [[nodiscard]] QProgressBar *progress() const { return m_progress; }
    [[nodiscard]] ComposerSymbolButton *backButton() const { return m_back; }
    [[nodiscard]] SearchFilterBar *filters() const { return m_filters; }
    [[nodiscard]] SearchResultsList *results() const { return m_results; }
    [[nodiscard]] SearchMessageContext *context() const { return m_context; }
    [[nodiscard]] QSplitter *split() const { return m_split; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QWidget *makeHeader();
    [[nodiscard]] QWidget *makeQueryRow();
    void handKeyboardToComposer();
    void searchGoogle();
    void showQuery();
    void showServerSearch();
    void showContext();

    AppModel &m_model;
    SearchConversationTitles m_titles;
    ComposerSymbolButton *m_back = nullptr;
    QWidget *m_queryRow = nullptr;
    QLineEdit *m_field = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_searchGoogle = nullptr;
    SearchFilterBar *m_filters = nullptr;
    QSplitter *m_split = nullptr;
    SearchResultsList *m_results = nullptr;
    SearchMessageContext *m_context = nullptr;
};

} // namespace orvane
