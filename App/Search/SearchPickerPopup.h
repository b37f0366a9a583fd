#pragma once

#include "App/Search/SearchPickerModel.h"

#include <QFrame>

#include <functional>

class QLineEdit;

namespace orvane {

class RowListView;
class SearchPickerDelegate;

// The list a search filter's button opens: a filter field over a scrollable list of choices,
// made for 100,000 conversations (no menu item per choice). Typing narrows the list; Up and
// Down move the highlight, Return or a click chooses, Escape or a click outside closes it.
class SearchPickerPopup final : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;
    static constexpr int kVisibleRows = 12;

    explicit SearchPickerPopup(const QString &accessibleName, QWidget *parent = nullptr);

    // Shows the choices below `anchor`, the filter empty and focused.
    void open(const QWidget &anchor, SearchPickerModel::Choices choices);

    // Called with the chosen position, or SearchPickerModel::kFirst, after the popup closed.
    std::function<void(qsizetype)> onChoose;

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] RowListView *list() const { return m_list; }
    [[nodiscard]] const SearchPickerModel &rows() const { return *m_rows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(int row);
    void fitHeight();

    QLineEdit *m_field;
    SearchPickerModel *m_rows;
    SearchPickerDelegate *m_delegate;
    RowListView *m_list;
};

} // namespace orvane
