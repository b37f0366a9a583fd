#pragma once

#include "Demo/QAScaleFixture.h"

#include <QList>
#include <QStringList>

namespace orvane {

// What a QA scale start stores in the cache once its back end answers for the fixture. The
// conversations themselves stay with the back end alone: a second reference to them would make
// the back end's first change (a conversation marked read) copy all 100,000.
struct QAScaleSeed {
    // The fixture's conversations, in index order.
    QStringList conversationIDs;
    // The fixture's messages, made when read, as the back end was given them.
    QAScaleHistory messages;

    // Takes the fixture's ids and shares its messages; the fixture is left as it was.
    [[nodiscard]] static QAScaleSeed of(const QAScaleFixture &fixture) {
        QAScaleSeed seed{{}, fixture.messages};
        seed.conversationIDs.reserve(fixture.conversations.size());
        for (const Conversation &conversation : fixture.conversations)
            seed.conversationIDs.append(conversation.id);
        return seed;
    }
};

} // namespace orvane
