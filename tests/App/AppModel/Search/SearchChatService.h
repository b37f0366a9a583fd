#pragma once

#include "Chat/ChatError.h"
#include "support/AsyncTestHelpers.h"
#include "support/UnusedChatService.h"

#include <QHash>
#include <QList>

#include <optional>

namespace orvane::modeltest {

// A back end for search: Google's pages and single messages as the test scripts them, each read
// when the call passes its gate, so a test can change the answer while a call is held.
// Everything else is unsupported.
class SearchChatService final : public UnusedChatService {
public:
    struct SearchCall {
        SearchFilter filter;
        std::optional<QString> pageToken;
    };
    QList<SearchCall> searchCalls;
    // Pages by page token, "" for the first; an unscripted token is an empty last page.
    QHash<QString, Page<ChatMessage>> searchPages;
    std::optional<ChatError> searchFailure;
    std::optional<Gate> searchGate;

    QCoro::Task<Page<ChatMessage>> search(SearchFilter filter, std::optional<QString> pageToken,
                                          CancelToken) override {
        searchCalls.append({filter, pageToken});
        if (const std::optional<Gate> gate = searchGate)
            co_await gate->wait();
        if (searchFailure)
            throw *searchFailure;
        co_return searchPages.value(pageToken.value_or(QString()));
    }

    // The server's copy by message name; a name without one fails as missing.
    QHash<QString, ChatMessage> serverCopies;
    std::optional<ChatError> messageFailure;
    // Holds the lookups of the names it lists until the test opens their gate.
    QHash<QString, Gate> messageGates;
    QStringList messageRequests;

    QCoro::Task<ChatMessage> message(QString messageName, CancelToken) override {
        messageRequests.append(messageName);
        if (const auto gate = messageGates.constFind(messageName); gate != messageGates.constEnd())
            co_await gate->wait();
        if (messageFailure)
            throw *messageFailure;
        if (!serverCopies.contains(messageName))
            throw ChatError::missing();
        co_return serverCopies.value(messageName);
    }
};

} // namespace orvane::modeltest
