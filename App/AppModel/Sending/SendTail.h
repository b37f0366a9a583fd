#pragma once

#include "Platform/OneShot.h"

#include <qcoro/qcorotask.h>

#include <QList>

namespace orvane {

// The end of one send, which the next send to the same conversation waits for. Finished once,
// by the send's closing steps; every wait, earlier or later, then ends. Main thread only.
class SendTail final {
public:
    void finish();
    [[nodiscard]] bool isFinished() const { return m_finished; }
    // Returns once finish() has run.
    QCoro::Task<void> ended();

private:
    bool m_finished = false;
    QList<OneShot<void>> m_waiters;
};

} // namespace orvane
