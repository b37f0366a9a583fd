/*
 * Checks the two closures made from a shared token provider: one fetches an access token, the
 * other reports a token as rejected. While the provider lives they forward to it and pass its
 * errors on; once it is gone, fetching fails with an authentication error and reporting ends
 * without one.
 */
#include "Chat/ChatError.h"
#include "Google/GoogleTokenProvider.h"

#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

class RecordingProvider final : public GoogleTokenProvider {
public:
    QCoro::Task<QString> accessToken() override {
        if (failure)
            throw *failure;
        co_return QStringLiteral("token-%1").arg(++issued);
    }
    void invalidateAccessToken() override { ++invalidations; }

    int issued = 0;
    int invalidations = 0;
    std::optional<ChatError> failure;
};

} // namespace

TEST(GoogleTokenProvider, ClosuresReachTheProviderWhileItLives) {
    auto provider = std::make_shared<RecordingProvider>();
    const auto accessToken = googleAccessToken(provider);
    const auto rejected = googleTokenRejected(provider);

    EXPECT_EQ(runTask(accessToken()), QStringLiteral("token-1"));
    runTask(rejected());
    EXPECT_EQ(provider->invalidations, 1);
    provider->failure = ChatError::network();
    EXPECT_EQ(runTaskExpecting<ChatError>(accessToken()), ChatError::network()) << "the provider's error passes unchanged";

    // This drops the last strong reference only if the closures hold the provider weakly; an
    // owning closure would still hand out a token here.
    provider.reset();
    EXPECT_EQ(runTaskExpecting<ChatError>(accessToken()), ChatError::authentication());
    runTask(rejected());
}
