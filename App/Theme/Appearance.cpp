#include "App/Theme/Appearance.h"

#include "App/Theme/DesktopAppearance.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace orvane {

namespace {

constexpr const char *kOverrideProperty = "orvaneAppearance";

} // namespace

Appearance appearanceOf(const QWidget *widget) {
    for (const QWidget *current = widget; current; current = current->parentWidget()) {
        const QVariant value = current->property(kOverrideProperty);
        if (value.isValid())
            return value.toBool() ? Appearance::dark : Appearance::light;
    }
    return DesktopAppearance::shared().current();
}

void setAppearanceOverride(QWidget &widget, std::optional<Appearance> appearance) {
    widget.setProperty(kOverrideProperty, appearance ? QVariant(*appearance == Appearance::dark) : QVariant());
    widget.update();
}

void repaintAllWindows() {
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *window : application->topLevelWidgets())
            window->update();
    }
}

} // namespace orvane
