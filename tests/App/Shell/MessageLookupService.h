#pragma once

#include "Chat/ChatError.h"
#include "support/AsyncTestHelpers.h"
#include "support/UnusedChatService.h"

#include <QHash>

#include <optional>

namespace orvane::shelltest {

// A back end that only looks messages up: each by its name, held at the gate while one is set,
// and a missing one fails with ChatError::missing. Everything else is unsupported.
class MessageLookupService final : public UnusedChatService {
public:
    QHash<QString, ChatMessage> known;
    std::optional<Gate> gate;
    QStringList lookups;

    QCoro::Task<ChatMessage> message(QString messageName, CancelToken) override {
        lookups.append(messageName);
        if (gate)
            co_await gate->wait();
        if (!known.contains(messageName))
            throw ChatError::missing();
        co_return known.value(messageName);
    }
};

} // namespace orvane::shelltest
