#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace orvane {

// Keeps one running instance per user session. The first instance owns the session-bus name
// (the bundle identifier) and answers org.freedesktop.Application.Activate on the path made
// from it; a later launch finds the name taken, asks the running instance to activate and
// leaves. Without a session bus every launch runs on its own. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process owns the name and receives activations.
        primary,
        // Another process owns the name and was asked to show itself.
        secondary,
        // No bus, or the name could not be claimed or reached: run without the guard.
        alone,
    };

    static constexpr const char *kInterface = "org.freedesktop.Application";

    explicit SingleInstance(QString busName, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or asks the instance that holds it to activate, waiting for its answer
    // on the event loop. Call once, before the window shows.
    QCoro::Task<Role> claim();
    // Gives the name up, so that a program started in this process's place can claim it.
    void release();

    // "/com/example/app" for "com.example.app".
    [[nodiscard]] static QString objectPath(const QString &busName);

Q_SIGNALS:
    // Another launch, or the desktop, asked this instance to show itself.
    void activated();

private:
    QString m_busName;
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace orvane
