#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// The positions of the conversation list that edits of one conversation changed, counted by the
// list's changes, so that a view built from an earlier list can follow them without comparing
// 100,000 conversations. Any other change of the list forgets them. Main thread only.
class ConversationEdits final {
public:
    // Edits beyond these are forgotten, as a change of the whole list is.
    static constexpr std::size_t kMostRemembered = 64;

    // Runs an edit of the conversation at `position`, which sends the list's change signal.
    template <typename Edit>
    void editingOne(qsizetype position, Edit edit) {
        const std::optional<qsizetype> outer = std::exchange(m_editing, position);
        edit();
        m_editing = outer;
    }
    // Counts one change of the list; called on each of its change signals.
    void listChanged();

    // The list's changes so far.
    [[nodiscard]] quint64 version() const { return m_version; }
    // The positions, ascending and once each, edited since the list was at `version`; none when
    // some other change came since or the edits since are no longer all remembered.
    [[nodiscard]] std::optional<std::vector<qsizetype>> positionsEditedSince(quint64 version) const;

private:
    struct Edit {
        quint64 version = 0;
        qsizetype position = 0;
    };
    quint64 m_version = 0;
    // No list older than this can be followed by its edits.
    quint64 m_followableFrom = 0;
    std::vector<Edit> m_edits;
    std::optional<qsizetype> m_editing;
};

} // namespace orvane
