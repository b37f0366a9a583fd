/*
 * Reads one desktop setting through the portal and answers from its latest value at each call,
 * keeping no copy.
 */
#include "App/Theme/DesktopMotion.h"

#include <QCoreApplication>

namespace orvane {

DesktopMotion::DesktopMotion(std::unique_ptr<DesktopPortalSetting> animations, QObject *parent)
    : QObject(parent), m_animations(std::move(animations)) {
    m_animations->start();
}

DesktopMotion &DesktopMotion::shared() {
    // Parented to the application, so it goes before the application does.
    static DesktopMotion *const motion = new DesktopMotion(
        std::make_unique<DesktopPortalSetting>(QStringLiteral("org.gnome.desktop.interface"),
                                               QStringLiteral("enable-animations")),
        QCoreApplication::instance());
    return *motion;
}

bool DesktopMotion::reducesMotion() const {
    const QVariant &enabled = m_animations->value();
    // The type is tested first because an absent value also converts to false, which would
    // otherwise count as a request to reduce motion.
    return enabled.metaType() == QMetaType::fromType<bool>() && !enabled.toBool();
}

} // namespace orvane
