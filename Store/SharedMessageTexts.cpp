/*
 * Replaces equal texts in a run of messages with one shared QString: the first copy seen goes into
 * a set, and later equal ones are assigned from it.
 */
#include "Store/SharedMessageTexts.h"

namespace orvane {

void SharedMessageTexts::share(ChatMessage &message)
{
    share(message.spaceID);
    share(message.senderID);
    share(message.senderName);
    share(message.senderType);
}

void SharedMessageTexts::shareWithin(std::span<ChatMessage> messages)
{
    SharedMessageTexts texts;
    for (ChatMessage &message : messages) {
        texts.share(message);
    }
}

void SharedMessageTexts::share(QString &text)
{
    if (text.isEmpty()) {
        return;
    }
    if (const auto held = m_held.constFind(text); held != m_held.constEnd()) {
        text = *held;
    } else if (m_held.size() < kHeldLimit) {
        // Once the set is full, texts already held are still shared.
        m_held.insert(text);
    }
}

void SharedMessageTexts::share(std::optional<QString> &text)
{
    if (text) {
        share(*text);
    }
}

} // namespace orvane
