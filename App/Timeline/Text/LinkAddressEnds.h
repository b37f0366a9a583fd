#pragma once

#include <QStringView>

#include <optional>
#include <vector>

namespace orvane {

// Where a link address written without angle brackets ends: at a space or control character, or at
// a ")" that closes no "(" opened inside the address; past 32 open "(" it is no address. The first
// question about a stretch without spaces answers every later start in it, so hostile text cannot
// make each address walk on through all the later ones. Storage is kept from message to message.
class LinkAddressEnds final {
public:
    // Answers are about `text` from now on, which must outlive them.
    void reset(QStringView text);

    // The position of the ")", space or control character that ends the address starting at
    // `start`, or the end of the text; nothing when no address starts there. Starts must not
    // decrease between resets, and must not follow a backslash, so that escapes pair as they do
    // from the start of the stretch.
    [[nodiscard]] std::optional<qsizetype> end(qsizetype start);

private:
    void index(qsizetype from);

    QStringView m_text;
    // The stretch answered so far: from `m_from` up to the space or control character ending it.
    qsizetype m_from = 0;
    qsizetype m_to = 0;
    // Per position from `m_from`: unescaped "(" before it less unescaped ")", so that from one
    // start the nesting of an address at a later position is the difference.
    std::vector<qsizetype> m_depth;
    // Per start from `m_from`: the ")" back at its nesting, the end of the stretch, or the "(" that
    // opens too many, whichever comes first.
    std::vector<qsizetype> m_end;
    // Per nesting level while indexing: the nearest ")" and "(" at that level.
    std::vector<qsizetype> m_closeAt;
    std::vector<qsizetype> m_openAt;
};

} // namespace orvane
