#pragma once

#include "Chat/ChatMember.h"

#include <QCollatorSortKey>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace orvane {

// The conversation's members that can be mentioned, searchable by name and e-mail address.
// Names and addresses are normalised once, here, so that a keystroke only normalises its query.
class ComposerMemberIndex final {
public:
    // A normalised text with its user-perceived character boundaries (UTF-16 offsets, 0 and the
    // length included), so that matching never splits a character.
    struct Folded {
        QString text;
        std::vector<qsizetype> boundaries;

        explicit Folded(const QString &normalized = {});
        [[nodiscard]] bool isBoundary(qsizetype offset) const;
    };

    struct Entry {
        ChatMember member;
        Folded name;
        Folded email;
        // The name's place in the current locale's order: case-insensitive, digits by value.
        QCollatorSortKey nameOrder;
    };

    // Members whose id starts with "users/", first of each id, in list order.
    explicit ComposerMemberIndex(const QList<ChatMember> &members = {});

    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }

    // Up to `limit` members for the query, best first: an exact match, a prefix, a part, the
    // characters in order, by name or address; ties by name, then index order. For an empty
    // query the first members in index order.
    [[nodiscard]] QList<ChatMember> matches(const QString &query, qsizetype limit) const;

    // 0 equal, 1 prefix, 2 contained, 3 subsequence, none no match; lower is better.
    [[nodiscard]] static std::optional<int> score(const Folded &query, const Folded &candidate);

private:
    std::vector<Entry> m_entries;
};

} // namespace orvane
