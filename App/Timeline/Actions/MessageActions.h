#pragma once

#include "Chat/ChatMessage.h"

namespace orvane {

class AppModel;
struct MessageRowServices;

// The actions a user can take on one message, shared by the context menus and the actions
// button, with the rules that decide which of them a message offers. Each acts on the copy of
// the message it is given. Main thread only.
class MessageActions final {
public:
    MessageActions() = delete;

    // Edit and Delete: the user's own confirmed message that is not deleted.
    [[nodiscard]] static bool offersOwnerActions(const ChatMessage &message);
    // Add reaction: only where the picker has something to show, a confirmed message that is
    // not deleted.
    [[nodiscard]] static bool offersReaction(const ChatMessage &message);

    // Starts opening the message's thread and returns at once.
    static void replyInThread(const MessageRowServices &services, const ChatMessage &message);
    // The clipboard then holds the message's text as stored, as plain text only.
    static void copyMessage(const ChatMessage &message);
    // Names the message as the one whose reaction picker shows, on a later turn of the event loop
    // (never inside the menu's own action).
    static void requestReactionPicker(AppModel &model, const ChatMessage &message);
    // Starts toggling the reaction and returns at once.
    static void toggleReaction(const MessageRowServices &services, const QString &emoji, const ChatMessage &message);
    static void editMessage(AppModel &model, const ChatMessage &message);
    static void deleteMessage(AppModel &model, const ChatMessage &message);
    static void openInGoogleChat(AppModel &model, const ChatMessage &message);
};

} // namespace orvane
