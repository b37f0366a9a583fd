/*
 * Lays two result lists, their headers and the optional lines out as one flat run of rows,
 * computing each row's kind from the current Contents by arithmetic instead of storing rows. Reads
 * such as kind, message and data all rest on that arithmetic, so the stored Contents must agree
 * with the row count that views have been told. setContents keeps this true by changing the local
 * section first, then the Google section, each inside its own insert or remove announcement. Both
 * sections go through replaceRows, which compares old and new rows and touches only the stretch
 * that differs.
 */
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
    // The last 1 is the closing note. With 2 local results, no error, 3 Google results and more to
    // load, remoteStart() is 5 and the count 5 + 3 + 1 + 1 = 10.
    return remoteStart() + int(m_contents.remote.size()) + (m_contents.moreRemote ? 1 : 0) + 1;
}

// Tests run from top to bottom, each relying on the earlier ones having failed. In the ten-row
// example, 0 is the header, 1 and 2 local results, 3 the divider, 4 the Google header, 5 to 7 its
// results, 8 the button and 9 the note. The row isn't range-checked: one past the end also reads
// as the note.
SearchResultsModel::Kind SearchResultsModel::kind(int row) const {
    if (row == 0)
        return Kind::localHeader;
    if (row <= localRows())
        return m_contents.local.isEmpty() ? Kind::localEmpty : Kind::localResult;
    if (row == googleStart() - 1)
        return Kind::divider;
    if (row == googleStart())
        return Kind::googleHeader;
    // Holds only when there is an error: without one, remoteStart() directly follows the header
    // and no row falls between.
    if (row < remoteStart())
        return Kind::googleError;
    if (row < remoteStart() + m_contents.remote.size())
        return Kind::googleResult;
    return m_contents.moreRemote && row == remoteStart() + m_contents.remote.size() ? Kind::loadMore : Kind::note;
}

// Call it for result rows only; other kinds would index outside the Google list. The reference
// points into the stored contents, so it must not be kept across setContents.
const ChatMessage &SearchResultsModel::message(int row) const {
    return kind(row) == Kind::localResult ? m_contents.local.at(row - 1) : m_contents.remote.at(row - remoteStart());
}

bool SearchResultsModel::isSelected(int row) const {
    const Kind rowKind = kind(row);
    // The kind is tested before message() is called, since that is valid for result rows only. A
    // message found in both lists is selected in both.
    return (rowKind == Kind::localResult || rowKind == Kind::googleResult) && m_contents.selectedID &&
           message(row).id == *m_contents.selectedID;
}

QString SearchResultsModel::place(const ChatMessage &message) const {
    return QStringLiteral("in ") + m_conversationTitle(message.spaceID).value_or(message.spaceID);
}

int SearchResultsModel::rowOf(const QString &messageID) const {
    // Local results start at row 1, so list index and row differ by one. They are searched first,
    // so a message in both lists gives its local row.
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

void SearchResultsModel::setContents(Contents contents) {
    if (contents == m_contents)
        return;
    // m_contents is overwritten section by section below, so the old values are kept for the later
    // comparisons. QList shares its data, which makes this copy cheap.
    const Contents old = m_contents;
    replaceLocalRows(contents);
    // The header's text includes the result count, so it is announced apart from the rows below
    // it. Going from no results to one keeps the row count at 1 but still changes the header.
    if (old.local.size() != contents.local.size())
        Q_EMIT dataChanged(index(0), index(0));
    replaceGoogleRows(contents);
    // googleStart() already reflects the new local rows here, and replaceGoogleRows has stored the
    // new state, so a view that reads the header at once gets the new text.
    if (old.remote.size() != contents.remote.size() || old.remoteState != contents.remoteState)
        Q_EMIT dataChanged(index(googleStart()), index(googleStart()));
    // Both sections are in place by now; only the selection and the searching flag can still
    // differ, and neither alters the number of rows.
    m_contents = std::move(contents);
    if (old.selectedID != m_contents.selectedID) {
        announceRowsOf(old.selectedID);
        announceRowsOf(m_contents.selectedID);
    }
    if (old.searchingGoogle != m_contents.searchingGoogle && m_contents.moreRemote) {
        const QModelIndex loadMore = index(remoteStart() + int(m_contents.remote.size()));
        Q_EMIT dataChanged(loadMore, loadMore);
    }
}

void SearchResultsModel::replaceLocalRows(const Contents &contents) {
    const QList<ChatMessage> &was = m_contents.local;
    const QList<ChatMessage> &is = contents.local;
    const bool sameEmptyText = m_contents.queryEmpty == contents.queryEmpty;
    // An empty list still takes one row for its text. Going from empty to two results therefore
    // compares 1 old row with 2 new ones: row 1 changes in place and row 2 is inserted.
    replaceRows(
        1, localRows(), is.isEmpty() ? 1 : int(is.size()),
        [&](int i, int j) {
            if (was.isEmpty() || is.isEmpty())
                return was.isEmpty() && is.isEmpty() && sameEmptyText;
            return was.at(i) == is.at(j);
        },
        [&] {
            m_contents.local = contents.local;
            m_contents.queryEmpty = contents.queryEmpty;
        });
}

void SearchResultsModel::replaceGoogleRows(const Contents &contents) {
    const Contents &was = m_contents;
    const int wasErrors = errorRows();
    const int isErrors = contents.remoteError ? 1 : 0;
    const int wasCount = wasErrors + int(was.remote.size()) + (was.moreRemote ? 1 : 0);
    const int isCount = isErrors + int(contents.remote.size()) + (contents.moreRemote ? 1 : 0);
    // `was` refers to m_contents itself, so both counts and all comparisons must be done before
    // `apply` overwrites it; replaceRows keeps to that order.
    replaceRows(
        googleStart() + 1, wasCount, isCount,
        [&](int i, int j) {
            // Places among the results: -1 is the error line, the list's size "Load more".
            const int a = i - wasErrors;
            const int b = j - isErrors;
            if (a < 0 || b < 0)
                return a < 0 && b < 0 && was.remoteError == contents.remoteError;
            const bool aMore = a == was.remote.size();
            const bool bMore = b == contents.remote.size();
            if (aMore || bMore)
                return aMore && bMore;
            return was.remote.at(a) == contents.remote.at(b);
        },
        [&] {
            // Runs even when every row is alike, which is how a change of remoteState alone gets
            // stored. The first three fields decide the row count and must change together.
            m_contents.remote = contents.remote;
            m_contents.remoteError = contents.remoteError;
            m_contents.moreRemote = contents.moreRemote;
            m_contents.remoteState = contents.remoteState;
        });
}

void SearchResultsModel::replaceRows(int first, int oldCount, int newCount, const std::function<bool(int, int)> &alike,
                                     const std::function<void()> &apply) {
    int before = 0;
    while (before < oldCount && before < newCount && alike(before, before))
        ++before;
    int after = 0;
    // Rows already matched from the start are left out of the bounds, so one row is never counted
    // at both ends. Going from A A to A gives before = 1 and after = 0, and one row is removed.
    while (after < oldCount - before && after < newCount - before && alike(oldCount - 1 - after, newCount - 1 - after))
        ++after;
    const int oldMiddle = oldCount - before - after;
    const int newMiddle = newCount - before - after;
    // The first rows of the middle change in place; the rest of it is inserted or removed after them.
    const int changed = std::min(oldMiddle, newMiddle);
    // Example: A B C becoming A X Y C has before = 1, after = 1, and middles of 1 and 2. B's row
    // changes in place to X, and one row is inserted at first + 2 for Y.
    const int extra = first + before + changed;
    if (newMiddle > oldMiddle) {
        // Qt requires the data to change between the begin and end calls, with the last row
        // inclusive, hence the - 1.
        beginInsertRows({}, extra, extra + newMiddle - oldMiddle - 1);
        apply();
        endInsertRows();
    } else if (oldMiddle > newMiddle) {
        beginRemoveRows({}, extra, extra + oldMiddle - newMiddle - 1);
        apply();
        endRemoveRows();
    } else {
        apply();
    }
    // Sent after `apply`, so that views reading the rows in response find the new contents.
    if (changed > 0)
        Q_EMIT dataChanged(index(first + before), index(first + before + changed - 1));
}

void SearchResultsModel::announceRowsOf(const std::optional<QString> &messageID) {
    if (!messageID)
        return;
    // Goes through all rows rather than using rowOf, which stops at the first match, because the
    // message may have a row in each list.
    for (int row = 0; row < rowCount(); ++row) {
        const Kind rowKind = kind(row);
        if ((rowKind == Kind::localResult || rowKind == Kind::googleResult) && message(row).id == *messageID)
            Q_EMIT dataChanged(index(row), index(row));
    }
}

} // namespace orvane
