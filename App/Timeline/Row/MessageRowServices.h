#pragma once

#include "App/Timeline/Row/MessageRowAccessories.h"
#include "Chat/ChatMessage.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvane {

class UrlOpener;

// What every message row uses beyond the model: where links open, how a thread opens, and the
// views other areas lend it. One set serves every row of a window.
struct MessageRowServices {
    UrlOpener *urlOpener = nullptr;
    // Absent while the model cannot open threads; Reply in thread then does nothing.
    std::function<QCoro::Task<void>(ChatMessage)> openThread;
    // Absent while reactions cannot be toggled; an emoji chosen then changes nothing.
    std::function<QCoro::Task<void>(QString emoji, ChatMessage message)> toggleReaction;
    // Sends an unsent message again (or recovers its draft), by its send's id; absent while the
    // model cannot, and the controls that would call it are then disabled.
    std::function<QCoro::Task<void>(QUuid sendID)> retry;
    // Throws an unsent message away, by its send's id; absent while the model cannot, and the
    // controls that would call it are then disabled.
    std::function<QCoro::Task<void>(QUuid sendID)> discard;
    MessageRowAccessories accessories;
};

} // namespace orvane
