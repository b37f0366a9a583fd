#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace orvane {

// Whether the network can be reached, from the system's network information (NetworkManager and
// the like). Created quiet: nothing is watched until start(). Main thread only.
class Reachability : public QObject {
    Q_OBJECT

public:
    // How a path to the network stands: only a satisfied path counts as online.
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Q_ENUM(Status)

    explicit Reachability(QObject *parent = nullptr);

    // Watches from now on: reports the current status once, from the event loop, and then every
    // change. Without a backend, or while the backend does not know, the network counts as
    // reachable. A second start does nothing.
    virtual void start();
    [[nodiscard]] bool isStarted() const { return m_started; }

    // The internet or a site network are reachable; a local-only network or none is not, and an
    // unknown state is taken as reachable rather than keeping the app offline on a guess.
    [[nodiscard]] static Status statusFor(QNetworkInformation::Reachability reachability);

Q_SIGNALS:
    void pathUpdated(orvane::Reachability::Status status);

protected:
    void markStarted() { m_started = true; }
    // Emits pathUpdated from the event loop, never inside the caller.
    void reportLater(Status status);

private:
    bool m_started = false;
};

} // namespace orvane
