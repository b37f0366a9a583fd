#pragma once

#include "Platform/SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QVariantMap>

namespace orvane {

// The one method of org.freedesktop.Application that a launch uses; opening files and actions
// are not offered.
class ActivationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ActivationAdaptor(SingleInstance *instance) : QDBusAbstractAdaptor(instance), m_instance(instance) {}

public Q_SLOTS:
    void Activate(const QVariantMap &platformData) {
        Q_UNUSED(platformData);
        Q_EMIT m_instance->activated();
    }

private:
    SingleInstance *m_instance;
};

} // namespace orvane
