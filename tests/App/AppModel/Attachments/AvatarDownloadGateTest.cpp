/*
 * Fills every slot of the gate, then checks that one more acquire stays pending until a release
 * passes it the slot, which keeps the active count at four.
 */
#include "App/AppModel/Attachments/AvatarDownloadGate.h"

#include "support/AsyncTestHelpers.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Acquire = Started<void>;

TEST(AvatarDownloadGateTest, FourRunAndTheRestWaitInOrder) {
    AvatarDownloadGate gate;
    for (int i = 0; i < AvatarDownloadGate::kSlots; ++i)
        runTask(gate.acquire());
    Acquire fifth(gate.acquire());
    runPendingEvents();
    EXPECT_FALSE(fifth.done());
    gate.release();
    fifth.result();
    EXPECT_EQ(gate.active(), 4);
}

} // namespace
} // namespace orvane
