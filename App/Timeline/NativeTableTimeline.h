#pragma once

#include "App/AppModel/Timeline/TimelineSnapshot.h"
#include "App/Timeline/Row/MessageRowServices.h"

#include <functional>
#include <memory>

namespace orvane {

class AppModel;
class NativeTimelineTableView;

// The selected conversation's messages in a table, one reused cell per row on screen. A hosting
// view keeps one Coordinator for as long as it shows the timeline: it makes the table with
// makeView, hands every new snapshot, selection revision and text scale to update, and calls
// dismantle before letting the table go.
struct NativeTableTimeline {
    class Coordinator;

    AppModel *model = nullptr;
    TimelineSnapshot snapshot;
    qint64 selectionRevision = 0;
    double textScale = 1.0;

    [[nodiscard]] static std::unique_ptr<Coordinator> makeCoordinator(MessageRowServices services);
    // The table, attached to the coordinator; the caller owns it.
    [[nodiscard]] static NativeTimelineTableView *makeView(Coordinator &coordinator);
    void update(Coordinator &coordinator) const;
    static void dismantle(Coordinator &coordinator);

    // Scrolls the most recently attached timeline by a page (false) or to its bottom (true), for
    // the QA interaction benchmark; empty while no timeline is attached in a benchmark run.
    [[nodiscard]] static std::function<void(bool toBottom)> &benchmarkDriver();
};

} // namespace orvane
