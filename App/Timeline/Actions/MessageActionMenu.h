#pragma once

#include "Chat/ChatMessage.h"

class QMenu;
class QWidget;

namespace orvane {

class AppModel;
struct MessageRowServices;

// The context menu of a message: Reply in thread, Copy message, Add reaction… (where a picker
// can show), Edit message… and Delete message… (in red) under the owner rule, then Open in
// Google Chat. Built afresh for every request; every item stays enabled.
class MessageActionMenu final {
public:
    MessageActionMenu() = delete;

    static constexpr const char *kReplyInThread = "Reply in thread";
    static constexpr const char *kCopyMessage = "Copy message";
    static constexpr const char *kAddReaction = "Add reaction…";
    static constexpr const char *kEditMessage = "Edit message…";
    static constexpr const char *kDeleteMessage = "Delete message…";
    static constexpr const char *kOpenInGoogleChat = "Open in Google Chat";

    // A new menu that the caller owns; its actions keep their own copy of the message.
    [[nodiscard]] static QMenu *makeMenu(const ChatMessage &message, AppModel &model,
                                         const MessageRowServices &services, QWidget *parent = nullptr);
};

} // namespace orvane
