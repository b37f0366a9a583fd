#pragma once

#include "Platform/DesktopPortalSetting.h"

#include <QObject>

#include <memory>

namespace orvane {

// Whether the desktop asks applications to keep still: its "enable-animations" setting of
// "org.gnome.desktop.interface" turned off, read through the settings portal and followed.
// Without a portal, or without the setting, animations run. Main thread only.
class DesktopMotion final : public QObject {
    Q_OBJECT

public:
    // Takes the setting and starts reading it.
    explicit DesktopMotion(std::unique_ptr<DesktopPortalSetting> animations, QObject *parent = nullptr);

    // The process's, over the session bus's settings portal, started at first use.
    [[nodiscard]] static DesktopMotion &shared();

    [[nodiscard]] bool reducesMotion() const;

private:
    const std::unique_ptr<DesktopPortalSetting> m_animations;
};

} // namespace orvane
