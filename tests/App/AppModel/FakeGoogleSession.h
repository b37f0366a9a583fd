#pragma once

#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <memory>

namespace orvane::modeltest {

// The Google client against the local fake of Google's APIs, signed in as the fake's own user.
// Retries of reads do not sleep.
struct FakeGoogleSession {
    FakeGoogleServer google;
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'714'557'600)};
    std::shared_ptr<GoogleChatService> service = std::make_shared<GoogleChatService>(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
        GoogleChatService::RefreshCallback(), google.endpoints(), clock);

    FakeGoogleSession() {
        clock.setAutoAdvance(true);
        service->setRetrySleep([](double, CancelToken) -> QCoro::Task<> { co_return; });
    }

    void signIn() { runTask(service->account(CancelToken::none())); }

    QList<Conversation> listedConversations() {
        return runTask(service->conversations(std::nullopt, CancelToken::none())).values;
    }
};

} // namespace orvane::modeltest
