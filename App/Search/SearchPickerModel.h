#pragma once

#include <QAbstractListModel>

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

// The rows of a search filter's picker: a fixed first choice ("All conversations", "Anyone")
// and the choices whose title holds the filter text, in their order. Choices are kept as
// positions into the owner's list, so 100,000 conversations are listed without a copy.
class SearchPickerModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // The first choice's position.
    static constexpr qsizetype kFirst = -1;

    struct Choices {
        QString first;
        qsizetype count = 0;
        std::function<QString(qsizetype)> title;
        // The choice in force: kFirst, a position, or none when the value in force is not listed.
        std::optional<qsizetype> current;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    // Titles as display text, never markup.
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // Lists every choice and highlights the one in force (else the first row).
    void setChoices(Choices choices);
    // Keeps the choices whose title holds `filter`, ignoring case; a longer filter of the same
    // start looks only through the choices kept so far.
    void setFilter(const QString &filter);

    [[nodiscard]] qsizetype choiceAt(int row) const;
    [[nodiscard]] QString titleAt(int row) const;
    [[nodiscard]] bool isCurrent(int row) const;
    [[nodiscard]] int highlighted() const { return m_highlighted; }
    // Moves the highlight to `row`, kept inside the list.
    void setHighlighted(int row);

private:
    // The row of the choice in force among all choices, else the first row.
    [[nodiscard]] int currentRow() const;

    Choices m_choices;
    QString m_filter;
    // The kept positions while a filter applies; every position otherwise.
    std::optional<std::vector<qsizetype>> m_matches;
    int m_highlighted = 0;
};

} // namespace orvane
