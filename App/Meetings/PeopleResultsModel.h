#pragma once

#include "Chat/ChatPerson.h"

#include <QAbstractListModel>
#include <QList>

namespace orvane {

// The directory matches of the new-conversation sheet, one row per person, in the directory's
// order. Names and addresses are plain text.
class PeopleResultsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr const char *kNoAddress = "Email not shared";

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Resets the rows when the people differ.
    void setPeople(const QList<ChatPerson> &people);
    [[nodiscard]] const ChatPerson &person(int row) const { return m_people.at(row); }
    // The address line of a row.
    [[nodiscard]] static QString addressText(const ChatPerson &person);

private:
    QList<ChatPerson> m_people;
};

} // namespace orvane
