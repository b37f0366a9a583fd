#include "App/Search/SearchResultsModel.h"

#include <QLocale>

namespace orvane {

const QString SearchResultsModel::kLocalTitle = QStringLiteral("On this computer");
const QString SearchResultsModel::kLocalSubtitle = QStringLiteral("Recent cached messages · older history may be missing");
const QString SearchResultsModel::kGoogleTitle = QStringLiteral("Google results");
const QString SearchResultsModel::kLoadMore = QStringLiteral("Load more Google results");
const QString SearchResultsModel::kNote = QStringLiteral(
    "Google search excludes some muted spaces, blocked users, and app messages. Cached matches are shown separately.");

QString SearchResultsModel::emptyText(bool queryEmpty) {
    return queryEmpty ? QStringLiteral("Type to search your encrypted cache.")
                      : QStringLiteral("No matches in the available cache.");
}

SearchResultsModel::SearchResultsModel(std::function<std::optional<QString>(const QString &)> conversationTitle,
                                       QObject *parent)
    : QAbstractListModel(parent), m_conversationTitle(std::move(conversationTitle)) {}

int SearchResultsModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    return remoteStart() + int(m_contents.remote.size()) + (m_contents.moreRemote ? 1 : 0) + 1;
}

SearchResultsModel::Kind SearchResultsModel::kind(int row) const {
    if (row == 0)
        return Kind::localHeader;
    if (row <= localRows())
        return m_contents.local.isEmpty() ? Kind::localEmpty : Kind::localResult;
    if (row == googleStart() - 1)
        return Kind::divider;
    if (row == googleStart())
        return Kind::googleHeader;
    if (row < remoteStart())
        return Kind::googleError;
    if (row < remoteStart() + m_contents.remote.size())
        return Kind::googleResult;
    return m_contents.moreRemote && row == remoteStart() + m_contents.remote.size() ? Kind::loadMore : Kind::note;
}

const ChatMessage &SearchResultsModel::message(int row) const {
    return kind(row) == Kind::localResult ? m_contents.local.at(row - 1) : m_contents.remote.at(row - remoteStart());
}

bool SearchResultsModel::isSelected(int row) const {
    const Kind rowKind = kind(row);
    return (rowKind == Kind::localResult || rowKind == Kind::googleResult) && m_contents.selectedID &&
           message(row).id == *m_contents.selectedID;
}

QString SearchResultsModel::place(const ChatMessage &message) const {
    return QStringLiteral("in ") + m_conversationTitle(message.spaceID).value_or(message.spaceID);
}

int SearchResultsModel::rowOf(const QString &messageID) const {
    for (int row = 1; row <= int(m_contents.local.size()); ++row) {
        if (m_contents.local.at(row - 1).id == messageID)
            return row;
    }
    for (qsizetype i = 0; i < m_contents.remote.size(); ++i) {
        if (m_contents.remote.at(i).id == messageID)
            return remoteStart() + int(i);
    }
    return -1;
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const int row = index.row();
    const QLocale locale;
    switch (kind(row)) {
    case Kind::localHeader:
        return kLocalTitle + QStringLiteral(", ") + locale.toString(m_contents.local.size()) + QStringLiteral(", ") +
               kLocalSubtitle;
    case Kind::localEmpty:
        return emptyText(m_contents.queryEmpty);
    case Kind::googleHeader:
        return kGoogleTitle + QStringLiteral(", ") + locale.toString(m_contents.remote.size()) + QStringLiteral(", ") +
               m_contents.remoteState;
    case Kind::googleError:
        return m_contents.remoteError.value_or(QString());
    case Kind::localResult:
    case Kind::googleResult: {
        const ChatMessage &found = message(row);
        return found.senderName + QStringLiteral(", ") + place(found) + QStringLiteral(", ") +
               locale.toString(found.createdAt.toDateTime().toLocalTime().date(), QLocale::ShortFormat) +
               QStringLiteral(": ") + found.text;
    }
    case Kind::loadMore:
        return kLoadMore;
    case Kind::note:
        return kNote;
    case Kind::divider:
        break;
    }
    return QString();
}

bool SearchResultsModel::sameRows(const Contents &a, const Contents &b) {
    return a.local == b.local && a.queryEmpty == b.queryEmpty && a.remote == b.remote &&
           a.remoteState == b.remoteState && a.remoteError == b.remoteError && a.moreRemote == b.moreRemote;
}

void SearchResultsModel::setContents(Contents contents) {
    if (contents == m_contents)
        return;
    if (!sameRows(contents, m_contents)) {
        beginResetModel();
        m_contents = std::move(contents);
        endResetModel();
        return;
    }
    const std::optional<QString> previousSelection = m_contents.selectedID;
    const bool searchingChanged = contents.searchingGoogle != m_contents.searchingGoogle;
    m_contents = std::move(contents);
    if (previousSelection != m_contents.selectedID) {
        announceRowsOf(previousSelection);
        announceRowsOf(m_contents.selectedID);
    }
    if (searchingChanged && m_contents.moreRemote) {
        const QModelIndex loadMore = index(remoteStart() + int(m_contents.remote.size()));
        Q_EMIT dataChanged(loadMore, loadMore);
    }
}

void SearchResultsModel::announceRowsOf(const std::optional<QString> &messageID) {
    if (!messageID)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        const Kind rowKind = kind(row);
        if ((rowKind == Kind::localResult || rowKind == Kind::googleResult) && message(row).id == *messageID)
            Q_EMIT dataChanged(index(row), index(row));
    }
}

} // namespace orvane
