/*
 * Makes equal texts in a run of messages or conversations point at one buffer. The first copy of a
 * text enters the set, and later equal ones are replaced by it, which frees their own buffers when
 * nothing else uses them.
 */
#include "Store/SharedRecordTexts.h"

namespace orvane {

namespace {

// The record's type picks the share() overload. The table lives for this one call, while the
// shared buffers live on in the records through QString's reference count.
template <typename Record>
void shareAll(std::span<Record> records)
{
    SharedRecordTexts texts;
    for (Record &record : records) {
        texts.share(record);
    }
}

} // namespace

void SharedRecordTexts::share(ChatMessage &message)
{
    share(message.spaceID);
    share(message.senderID);
    share(message.senderName);
    share(message.senderType);
}

void SharedRecordTexts::share(Conversation &conversation)
{
    share(conversation.subtitle);
    if (conversation.avatarMembers) {
        for (ChatMember &member : *conversation.avatarMembers) {
            share(member.id);
            share(member.name);
            share(member.email);
            share(member.type);
        }
    }
}

void SharedRecordTexts::shareWithin(std::span<ChatMessage> messages)
{
    shareAll(messages);
}

void SharedRecordTexts::shareWithin(std::span<Conversation> conversations)
{
    shareAll(conversations);
}

void SharedRecordTexts::share(QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    if (const auto held = m_held.constFind(text); held != m_held.constEnd()) {
        text = *held;
    } else if (m_held.size() < kHeldLimit) {
        m_held.insert(text);
    }
}

void SharedRecordTexts::share(std::optional<QString> &text)
{
    if (text) {
        share(*text);
    }
}

} // namespace orvane
