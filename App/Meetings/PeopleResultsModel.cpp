/*
 * Serves a list of people to a view as one flat row each, with the name as text and the address as
 * description and tooltip.
 */
#include "App/Meetings/PeopleResultsModel.h"

#include <QTextDocument>

namespace orvane {

int PeopleResultsModel::rowCount(const QModelIndex &parent) const {
    // A row has no children, so any valid parent has none to report.
    return parent.isValid() ? 0 : int(m_people.size());
}

QVariant PeopleResultsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_people.size())
        return {};
    const ChatPerson &person = m_people.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return person.name;
    case Qt::AccessibleDescriptionRole:
        return addressText(person);
    case Qt::ToolTipRole:
        // Always rich text, escaped, so that a name that looks like HTML shows as typed.
        return Qt::convertFromPlainText(person.name + u'\n' + addressText(person));
    default:
        return {};
    }
}

void PeopleResultsModel::setPeople(const QList<ChatPerson> &people) {
    // A reset drops the view's selection and current row, so an unchanged list is left alone.
    if (people == m_people)
        return;
    beginResetModel();
    m_people = people;
    endResetModel();
}

QString PeopleResultsModel::addressText(const ChatPerson &person) {
    return person.email.value_or(QString::fromUtf8(kNoAddress));
}

} // namespace orvane
