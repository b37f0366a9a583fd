#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace orvane {

// Turns SIGINT and SIGTERM into a signal on the main thread, so that Ctrl+C in a terminal or the
// session ending asks the application to quit the way its Quit command does, instead of killing
// it with a draft unsaved. The handler only writes one byte to a pipe; everything else runs from
// the event loop. One per process; the previous handlers come back when it is destroyed.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

    // Whether the handlers are in place: false when the pipe could not be made.
    [[nodiscard]] bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previousInterrupt {};
    struct sigaction m_previousTerminate {};
};

} // namespace orvane
