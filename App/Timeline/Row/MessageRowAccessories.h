#pragma once

#include "Chat/ChatMessage.h"

#include <QString>

#include <functional>

class QWidget;

namespace orvane {

// The views that other areas lend a message row: reaction pills, attachment cards and the
// reaction picker. Each is made by the area that owns it; until an area fills its factory, its
// place in the row stays empty.
struct MessageRowAccessories {
    // Given the pill it made before for the same message and emoji (`shown`), it shows the new
    // value in that one and returns it, so that the pill's own state outlives a new count.
    using ReactionPill =
        std::function<QWidget *(const ChatMessage &message, const MessageReaction &reaction, double textScale,
                                QWidget *shown, QWidget *parent)>;
    using AttachmentCard =
        std::function<QWidget *(const ChatMessage &message, const MessageAttachment &attachment, QWidget *parent)>;
    // `choose` takes the emoji picked; `close` is the picker asking to close.
    using ReactionPicker =
        std::function<QWidget *(const ChatMessage &message, std::function<void(QString)> choose,
                                std::function<void()> close, QWidget *parent)>;

    ReactionPill reactionPill;
    AttachmentCard attachmentCard;
    ReactionPicker reactionPicker;
};

} // namespace orvane
