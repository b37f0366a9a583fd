#pragma once

#include "Chat/ChatMessage.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>

namespace orvane {

// The rows of the search's results column, top to bottom: "On this computer" with the local
// results (or a text saying why there are none), a divider, "Google results" with its error
// line, its results and "Load more Google results", and the note on what Google leaves out.
// The two lists never mix; a message in both is a row in each. Rows are made when asked from
// the lists they were given, so a new list costs no copy.
class SearchResultsModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { localHeader, localEmpty, localResult, divider, googleHeader, googleError, googleResult, loadMore, note };

    // What the column shows, as read from the app model.
    struct Contents {
        QList<ChatMessage> local;
        // Only whether it is empty matters, and a query of spaces is not.
        bool queryEmpty = true;
        QList<ChatMessage> remote;
        QString remoteState;
        std::optional<QString> remoteError;
        bool moreRemote = false;
        bool searchingGoogle = false;
        std::optional<QString> selectedID;
        friend bool operator==(const Contents &, const Contents &) = default;
    };

    static const QString kLocalTitle;
    static const QString kLocalSubtitle;
    static const QString kGoogleTitle;
    static const QString kLoadMore;
    static const QString kNote;
    [[nodiscard]] static QString emptyText(bool queryEmpty);

    // `conversationTitle` names a conversation by id for the rows' "in …" and their accessible text.
    explicit SearchResultsModel(std::function<std::optional<QString>(const QString &)> conversationTitle,
                                QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    // Plain display text of each row, what assistive technology reads.
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // Changes the rows in place: the rows alike at the start and end of each list stay, the rows
    // between them change and the extra ones are inserted or removed, so that the list keeps its
    // measured rows and its current row. A new selection or the end of a search only repaints the
    // rows it concerns.
    void setContents(Contents contents);
    [[nodiscard]] const Contents &contents() const { return m_contents; }

    [[nodiscard]] Kind kind(int row) const;
    // The message of a result row.
    [[nodiscard]] const ChatMessage &message(int row) const;
    [[nodiscard]] bool isSelected(int row) const;
    // "in " and the conversation's title, else its id.
    [[nodiscard]] QString place(const ChatMessage &message) const;
    // The first row of the message in either list, or -1.
    [[nodiscard]] int rowOf(const QString &messageID) const;

private:
    [[nodiscard]] int localRows() const { return m_contents.local.isEmpty() ? 1 : int(m_contents.local.size()); }
    [[nodiscard]] int googleStart() const { return 2 + localRows(); }
    [[nodiscard]] int errorRows() const { return m_contents.remoteError ? 1 : 0; }
    [[nodiscard]] int remoteStart() const { return googleStart() + 1 + errorRows(); }
    // The local section's rows, from row 1: its results, else the text saying why there are none.
    void replaceLocalRows(const Contents &contents);
    // The Google section's rows after its header: the error line, the results and "Load more".
    void replaceGoogleRows(const Contents &contents);
    // Replaces the `oldCount` rows from `first` with `newCount` rows; `alike(i, j)` tells whether the
    // old row first + i shows as the new row first + j, and `apply` puts the new rows in place.
    void replaceRows(int first, int oldCount, int newCount, const std::function<bool(int, int)> &alike,
                     const std::function<void()> &apply);
    void announceRowsOf(const std::optional<QString> &messageID);

    std::function<std::optional<QString>(const QString &)> m_conversationTitle;
    Contents m_contents;
};

} // namespace orvane
