/*
 * Answers the sender's name while keeping the last avatar walk, even one that found no name, so
 * that only another scope or sender walks again.
 */
#include "App/Search/SearchSenderTitle.h"

namespace orvane {

std::optional<QString> SearchSenderTitle::name(const SearchSenderOptions &options, const QString &senderID) {
    if (senderID.isEmpty())
        return std::nullopt;
    return options.name(senderID, [&]() -> std::optional<QString> {
        if (!m_walk || m_walk->space != options.space || m_walk->senderID != senderID)
            m_walk = Walk{options.space, senderID, options.avatarMemberName(senderID)};
        return m_walk->name;
    });
}

} // namespace orvane
