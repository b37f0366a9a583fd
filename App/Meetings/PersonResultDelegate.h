#pragma once

#include "App/Widgets/RowListDelegate.h"

namespace orvane {

class PeopleResultsModel;

// Paints one directory match as a row-wide button: the person symbol in the accent colour, the
// name over the address (or "Email not shared") and a plus at the end. Every row has one height,
// worked out from the fonts once. Disabled rows are dimmed.
class PersonResultDelegate final : public RowListDelegate {
    Q_OBJECT

public:
    PersonResultDelegate(const PeopleResultsModel &people, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] int rowHeight(int row) const override;

private:
    const PeopleResultsModel &m_people;
    QFont m_nameFont;
    QFont m_addressFont;
    int m_rowHeight;
};

} // namespace orvane
