#pragma once

#include "Chat/Conversation.h"
#include "Demo/QAScaleConfiguration.h"
#include "Demo/QAScaleHistory.h"
#include "Platform/CancelToken.h"
#include "Platform/Timestamp.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace orvane {

// A synthetic workspace of realistic size for scale runs of the QA build: the demo workspace's
// conversations first, then numbered synthetic ones, with messages made from fixed patterns
// that exercise the timeline (long and short texts, Markdown, links, code, threads, attachments,
// reactions). The same configuration, limit and time always give the same fixture.
struct QAScaleFixture {
    // In index order.
    QList<Conversation> conversations;
    // Grouped by conversation, in conversation order; oldest first within each. Made when read.
    QAScaleHistory messages;
    // The configuration's message count, which the limit may have cut.
    qint64 requestedMessageCount = 0;
    qint64 messageLimit = 0;

    // The most conversations a configuration may ask for.
    static constexpr qint64 maximumConversationCount = 100'000;

    // Runs on the main thread without suspending. Throws ChatError::invalidInput when the
    // configuration or the limit is out of range, CancellationError when `token` is cancelled
    // while conversations are made.
    static QCoro::Task<QAScaleFixture> generate(QAScaleConfiguration configuration, qint64 messageLimit,
                                                Timestamp now, CancelToken token);
};

} // namespace orvane
