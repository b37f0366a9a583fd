/*
 * Lays out the message search and ties it to the model in both directions. Typing and the buttons
 * call the model, and its change signals come back to the show methods, which copy its state into
 * the widgets. The query and the server search follow every change, the context pane only while
 * the view is visible, so showEvent brings all three up to date. When the model ends the search,
 * the keyboard passes to the composer.
 */
#include "App/Search/SearchView.h"

#include "App/AppModel/AppModel.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Search/SearchFilterBar.h"
#include "App/Search/SearchMessageContext.h"
#include "App/Search/SearchResultsList.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/Symbol.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/TaskHandle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kQueryInset = 24;
constexpr int kQueryPadding = 12;
constexpr double kQueryCornerRadius = 9;
constexpr double kQueryFillOpacity = 0.035;

} // namespace

SearchView::SearchView(AppModel &model, MessageRowServices services, ModelOperations operations, Clock &clock,
                       QWidget *parent)
    : QWidget(parent), m_model(model), m_titles([&model]() -> const QList<Conversation> & { return model.conversations(); }) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    auto *query = new QHBoxLayout;
    query->setContentsMargins(kQueryInset, 0, kQueryInset, 0);
    query->addWidget(makeQueryRow());
    column->addLayout(query);
    m_filters = new SearchFilterBar(model, m_titles, clock, this);
    column->addWidget(m_filters);
    column->addWidget(new SeparatorLine(this));

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_results = new SearchResultsList(model, m_titles, m_split);
    m_context = new SearchMessageContext(model, m_titles, std::move(services), std::move(operations.selectConversation),
                                         std::move(operations.openThread), m_split);
    m_split->addWidget(m_results);
    m_split->addWidget(m_context);
    // Extra width goes to the results; the context pane keeps its own when the window grows.
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_context->hide();
    column->addWidget(m_split, 1);

    connect(&model, &AppModel::searchTextChanged, this, &SearchView::showQuery);
    for (auto signal : {&AppModel::searchingGoogleChanged, &AppModel::onlineChanged})
        connect(&model, signal, this, &SearchView::showServerSearch);
    // A pick made while the view is hidden is left alone here; showEvent calls showContext and
    // catches up.
    connect(&model, &AppModel::selectedSearchMessageChanged, this, [this] {
        if (isVisible())
            showContext();
    });
    // Listens to the model instead of the back button, so that the keyboard is handed over
    // whichever way the search ends.
    connect(&model, &AppModel::searchVisibleChanged, this, [this] {
        if (!m_model.searchVisible())
            handKeyboardToComposer();
    });
}

QWidget *SearchView::makeHeader() {
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    ComposerSymbolButton::Look look;
    look.symbol = QStringLiteral("chevron.left");
    look.symbolSize = 14;
    look.side = 24;
    look.foreground = [](const QWidget &button) { return hierarchicalColor(Hierarchy::secondary, appearanceOf(&button)); };
    m_back = new ComposerSymbolButton(std::move(look), QStringLiteral("Back to conversation"), header);
    connect(m_back, &QAbstractButton::clicked, this, &SearchView::leaveSearch);
    auto *title = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                  QStringLiteral("Search messages"), header);
    title->setFont(systemFont(15, QFont::DemiBold));
    row->addWidget(m_back);
    row->addWidget(title);
    row->addStretch(1);
    return header;
}

QWidget *SearchView::makeQueryRow() {
    m_queryRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_queryRow);
    row->setContentsMargins(kQueryPadding, kQueryPadding, kQueryPadding, kQueryPadding);
    row->setSpacing(9);
    auto *symbol = new ThemedSymbol(
        QStringLiteral("magnifyingglass"), 15,
        [](Appearance appearance) { return AppThemeManager::shared().tokens().accent.resolved(appearance); }, m_queryRow);
    m_field = new QLineEdit(m_queryRow);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Search messages"));
    m_field->setAccessibleName(QStringLiteral("Search messages"));
    m_field->setFont(systemFont(13));
    // A clear base lets the rounded fill that paintEvent draws behind the row show through the
    // field.
    QPalette clear = m_field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    m_progress = new QProgressBar(m_queryRow);
    // An empty range turns the bar into a busy indicator, as the length of a server search is not
    // known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(32, 6);
    m_progress->setAccessibleName(QStringLiteral("Searching Google"));
    m_progress->hide();
    m_searchGoogle = new QPushButton(QStringLiteral("Search Google"), m_queryRow);
    row->addWidget(symbol);
    row->addWidget(m_field, 1);
    row->addWidget(m_progress);
    row->addWidget(m_searchGoogle);

    // textEdited reports the user's edits alone. The setText in showQuery does not raise it, so
    // text coming from the model is not written back to it.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setSearchText(text); });
    connect(m_field, &QLineEdit::returnPressed, this, &SearchView::searchGoogle);
    connect(m_searchGoogle, &QAbstractButton::clicked, this, &SearchView::searchGoogle);
    return m_queryRow;
}

// Only changes the model; the rest of leaving follows from its searchVisibleChanged signal.
void SearchView::leaveSearch() {
    m_model.setSearchVisible(false);
}

// Focus that lies outside this view is left where it is. The old focus is cleared before the
// composer is asked to take it.
void SearchView::handKeyboardToComposer() {
    // Qt keeps the focus on a hidden field when nothing else visible takes it, and typing would
    // go on into the search.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // A new id for each request, so that two requests in a row differ in value.
    m_model.setFocusComposer(QUuid::createUuid());
}

void SearchView::searchGoogle() {
    // The task is detached and holds the model weakly instead of the view, so it does not depend
    // on this view living on.
    TaskHandle::start([model = QPointer(&m_model)](CancelToken) -> QCoro::Task<void> {
        if (model)
            co_await model->searchGoogle(false);
    }).detach();
}

void SearchView::showQuery() {
    // Set only when it differs, so that the caret and the undo history of typing stay.
    if (m_field->text() != m_model.searchText())
        m_field->setText(m_model.searchText());
}

void SearchView::showServerSearch() {
    m_progress->setVisible(m_model.searchingGoogle());
    // Blocked while a search is running and while offline; the signals of both states lead here.
    m_searchGoogle->setEnabled(!m_model.searchingGoogle() && m_model.online());
}

// Refills the pane on every pick, but sizes the splitter only when the pane goes from hidden to
// shown. Moving from one picked message to another therefore keeps the widths the user has
// dragged.
void SearchView::showContext() {
    const bool picked = m_model.selectedSearchMessage().has_value();
    if (picked)
        m_context->showModel();
    if (picked == m_context->isVisible())
        return;
    m_context->setVisible(picked);
    if (picked) {
        // The results keep what the context pane leaves of the width.
        const int total = m_split->width();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. Were the ideal 400, the pane's minimum 300 and the results' minimum 350,
        // a total of 1000 would give 400, 700 would give 350, and 500 would give 300, with the
        // results going short.
        const int pane = std::clamp(SearchMessageContext::kIdealWidth, SearchMessageContext::kMinimumWidth,
                                    std::max(SearchMessageContext::kMinimumWidth, total - SearchResultsList::kMinimumWidth));
        m_split->setSizes({total - pane, pane});
    }
}

void SearchView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    showQuery();
    showServerSearch();
    showContext();
    // Typing goes to the query; asked after the turn in which the shell hid the conversation,
    // whose focus Qt hands on to the next widget.
    m_field->setFocus(Qt::OtherFocusReason);
    // The zero timer runs once control is back in the event loop. By then the field may be gone,
    // hidden or focused already, hence the three tests.
    QTimer::singleShot(0, m_field, [field = QPointer(m_field)] {
        if (field && field->isVisible() && !field->hasFocus())
            field->setFocus(Qt::OtherFocusReason);
    });
}

void SearchView::paintEvent(QPaintEvent *) {
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    QPainter painter(this);
    painter.fillRect(rect(), tokens.canvas.resolved(this));
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tokens.primary.resolved(this);
    fill.setAlphaF(kQueryFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The row is a direct child of this view, so its geometry is already in the coordinates
    // painted here.
    painter.drawRoundedRect(QRectF(m_queryRow->geometry()), kQueryCornerRadius, kQueryCornerRadius);
}

} // namespace orvane
