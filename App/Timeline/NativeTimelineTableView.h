#pragma once

#include "App/Timeline/Table/NativeTableView.h"

namespace orvane {

// The table of a conversation's messages: a type of its own on the canvas colour, so that the
// timeline's table is told apart from any other.
class NativeTimelineTableView final : public NativeTableView {
    Q_OBJECT

public:
    explicit NativeTimelineTableView(QWidget *parent = nullptr);

protected:
    bool viewportEvent(QEvent *event) override;
};

} // namespace orvane
