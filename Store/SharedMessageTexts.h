#pragma once

#include "Chat/ChatMessage.h"

#include <QSet>
#include <QString>

#include <span>

namespace orvane {

// Lets the messages of one read share their repeated texts: a long conversation names its space
// and a handful of senders in every one of its messages, and each was decoded into a copy of its
// own (some 200 bytes a message, 8 MB for 40,000). Only those fields are shared; ids and bodies
// differ from message to message.
class SharedMessageTexts final {
public:
    void share(ChatMessage &message);

    // The messages of one chunk of a long read, with a table of their own.
    static void shareWithin(std::span<ChatMessage> messages);

private:
    void share(QString &text);
    void share(std::optional<QString> &text);

    // A read that names more distinct texts than this keeps the rest as they are.
    static constexpr qsizetype kHeldLimit = 256;

    QSet<QString> m_held;
};

} // namespace orvane
