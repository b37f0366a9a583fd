/*
 * Checks startLiveSync() without the relay fakes: a start with no cache clears the earlier run and
 * logs why it stopped, and a start with a cache but no configuration written here reports live
 * sync as unavailable.
 */
#include "../ModelTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class LiveSync : public ModelTest {};

} // namespace

TEST_F(LiveSync, RestartsItsStateAndSaysWhenItCannotRun) {
    auto model = makeModel();
    model->relayHealthy = true;
    model->relayInviteNotice = QStringLiteral("invite only");
    model->relayTask = TaskHandle::start([this](CancelToken token) -> QCoro::Task<void> {
        co_await clock.sleep(60, token);
    });
    const CancelToken loop = model->relayTask->token();
    clock.advance(30);
    LogCapture log;

    model->startLiveSync();

    EXPECT_TRUE(loop.isCancelled());
    EXPECT_FALSE(model->relayHealthy || model->relayInviteNotice);
    EXPECT_EQ(model->relayStartedAt, clock.wallNow());
    EXPECT_EQ(log.lines(), QStringList{"com.tamsel.orvane.relay: live sync not started: demo=false store=false"});
    EXPECT_EQ(model->status(), QStringLiteral("Connecting…"));

    // With a cache in place the start gets past the first refusal, so the status now tells of the
    // relay configuration.
    model->repository = openRepository();
    model->startLiveSync();
    EXPECT_EQ(model->status(), "Live sync unavailable · selected conversation still refreshes");
}
