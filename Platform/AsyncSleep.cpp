#include "Platform/AsyncSleep.h"

#include "Platform/OneShot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace orvane {

namespace {

// Below the priority at which a window posts its repaint requests.
constexpr int kBehindRepaintPriority = Qt::LowEventPriority - 1;

// Settles a continuation from one event posted at kBehindRepaintPriority, then goes.
class BehindRepaint final : public QObject {
public:
    static void post(OneShot<void> wake) {
        // Owed to the event loop until delivered, so that a virtual clock does not jump past it.
        detail::beginActivity();
        auto *receiver = new BehindRepaint(std::move(wake));
        QCoreApplication::postEvent(receiver, new QEvent(wakeEvent()), kBehindRepaintPriority);
    }

protected:
    bool event(QEvent *event) override {
        if (event->type() != wakeEvent())
            return QObject::event(event);
        m_wake.resume();
        detail::endActivity();
        deleteLater();
        return true;
    }

private:
    explicit BehindRepaint(OneShot<void> wake) : m_wake(std::move(wake)) {}

    static QEvent::Type wakeEvent() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    OneShot<void> m_wake;
};

} // namespace

QCoro::Task<void> sleepFor(double seconds, CancelToken token, Clock &clock) {
    return clock.sleep(seconds, std::move(token));
}

QCoro::Task<void> yieldOnce() {
    OneShot<void> now;
    now.resume();
    co_await now;
}

QCoro::Task<void> yieldBehindRepaint() {
    // A repaint request the queued work makes is posted while it runs: only then can this wait
    // be queued behind it.
    co_await yieldOnce();
    OneShot<void> behind;
    BehindRepaint::post(behind);
    co_await behind;
}

} // namespace orvane
