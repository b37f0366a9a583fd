#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"

#include <QSet>
#include <QString>

#include <optional>
#include <span>

namespace orvane {

// Lets the records of one read share their repeated texts. A long conversation names its space
// and a handful of senders in every one of its messages, and a conversation list repeats its
// subtitles and the people shown on its avatars; each was decoded into a copy of its own (some
// 200 bytes a message, 8 MB for 40,000). Only such fields are shared: ids, titles and bodies
// differ from record to record.
class SharedRecordTexts final {
public:
    void share(ChatMessage &message);
    void share(Conversation &conversation);

    // The records of one chunk of a long read, with a table of their own.
    static void shareWithin(std::span<ChatMessage> messages);
    static void shareWithin(std::span<Conversation> conversations);

private:
    void share(QString &text);
    void share(std::optional<QString> &text);

    // A read that names more distinct texts than this keeps the rest as they are.
    static constexpr qsizetype kHeldLimit = 256;

    QSet<QString> m_held;
};

} // namespace orvane
