#pragma once

#include "App/Search/SearchSenderOptions.h"

namespace orvane {

// The name on the sender menu, asked again at every change of the local results and of the
// selected conversation's messages. Its one costly part, the walk over every conversation's
// avatar members (100,000 of them at scale), is kept for the scope and the sender it answered
// until the owner says the conversations changed, so that a keystroke or a new message costs
// only the members and senders in reach. It keeps no copy of the list: a copy would make the
// model's next edit of one conversation copy them all.
class SearchSenderTitle final {
public:
    // What SearchSenderOptions::name answers for `senderID`; none for no sender.
    [[nodiscard]] std::optional<QString> name(const SearchSenderOptions &options, const QString &senderID);
    // The list of conversations changed: the kept walk no longer holds.
    void forgetConversations() { m_walk.reset(); }

private:
    struct Walk {
        std::optional<QString> space;
        QString senderID;
        std::optional<QString> name;
    };
    std::optional<Walk> m_walk;
};

} // namespace orvane
