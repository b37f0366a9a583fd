#pragma once

#include "Demo/QAScaleFixture.h"
#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace orvane::bench {

// The QA scale fixture's benchmark conversation: `count` messages, oldest first, made once per
// process for the first count asked for.
inline const QList<ChatMessage> &qaScaleMessages(qint64 count) {
    static const QList<ChatMessage> messages = [count] {
        QAScaleConfiguration configuration;
        configuration.conversationCount = 100;
        configuration.conversationKinds = {{"SPACE", 100}};
        configuration.benchmarkMessageCount = count;
        configuration.largestObservedConversationMessageCount = count;
        return QCoro::waitFor(QAScaleFixture::generate(configuration, count,
                                                       Timestamp::fromSecondsSince1970(1'700'000'000),
                                                       CancelToken::none()))
            .messages.toList();
    }();
    return messages;
}

} // namespace orvane::bench
