#pragma once

#include "Demo/QAScaleFixture.h"
#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace orvane::bench {

// The QA scale fixture's conversations: half direct messages, a quarter spaces, the rest group
// conversations, one message each.
inline QList<Conversation> qaScaleConversations(qint64 count) {
    QAScaleConfiguration configuration;
    configuration.conversationCount = count;
    configuration.conversationKinds = {{"DIRECT_MESSAGE", count / 2}, {"SPACE", count / 4}};
    configuration.benchmarkMessageCount = 1;
    configuration.largestObservedConversationMessageCount = 1;
    configuration.cachedConversationMessageCountsAscending = {1};
    QAScaleFixture fixture = QCoro::waitFor(QAScaleFixture::generate(
        configuration, 1, Timestamp::fromSecondsSince1970(1'700'000'000), CancelToken::none()));
    return fixture.conversations;
}

} // namespace orvane::bench
