#pragma once

#include "App/AppModel/Composer/ComposerCommand.h"
#include "Chat/ChatMember.h"

#include <QString>

#include <optional>

namespace orvane {

// One row of the composer's suggestion list: a member, everyone ("all") or a slash command.
struct ComposerSuggestion {
    // The member's id, "users/all", or "/" and the command's raw value.
    QString id;
    QString title;
    QString detail;
    std::optional<ChatMember> member;
    std::optional<ComposerCommand> command;

    friend bool operator==(const ComposerSuggestion &, const ComposerSuggestion &) = default;

    [[nodiscard]] static ComposerSuggestion forMember(const ChatMember &member);
    [[nodiscard]] static ComposerSuggestion forEveryone();
    [[nodiscard]] static ComposerSuggestion forCommand(ComposerCommand command);
};

} // namespace orvane
