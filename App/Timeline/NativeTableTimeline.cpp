/*
 * Passes a hosting view's calls on to the coordinator, which holds the lasting state; the struct
 * only carries the values for one update and skips it without a model.
 */
#include "App/Timeline/NativeTableTimeline.h"

#include "App/Timeline/NativeTableTimelineCoordinator.h"

namespace orvane {

std::unique_ptr<NativeTableTimeline::Coordinator> NativeTableTimeline::makeCoordinator(MessageRowServices services) {
    return std::make_unique<Coordinator>(std::move(services));
}

NativeTimelineTableView *NativeTableTimeline::makeView(Coordinator &coordinator) { return coordinator.makeScrollView(); }

void NativeTableTimeline::update(Coordinator &coordinator) const {
    if (model)
        coordinator.apply(snapshot, selectionRevision, textScale, *model);
}

void NativeTableTimeline::dismantle(Coordinator &coordinator) { coordinator.detach(); }

std::function<void(bool)> &NativeTableTimeline::benchmarkDriver() {
    // One handler for the whole process, returned by reference so that callers can assign it.
    static std::function<void(bool)> handler;
    return handler;
}

} // namespace orvane
