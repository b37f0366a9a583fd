#include "App/Theme/Appearance.h"

#include "App/Theme/DesktopAppearance.h"

#include <QApplication>
#include <QHash>
#include <QWidget>

namespace orvane {

namespace {

struct Override {
    Appearance appearance;
    // Forgets the override when its widget goes, so that no later widget at that address takes it.
    QMetaObject::Connection whenDestroyed;
};

// Every widget drawn in an appearance of its own. Nearly always empty: each paint looks here, and
// then looks no further than the desktop.
QHash<const QObject *, Override> &overrides() {
    static QHash<const QObject *, Override> byWidget;
    return byWidget;
}

} // namespace

Appearance appearanceOf(const QWidget *widget) {
    const QHash<const QObject *, Override> &byWidget = overrides();
    if (!byWidget.isEmpty()) {
        for (const QWidget *current = widget; current; current = current->parentWidget()) {
            const auto found = byWidget.constFind(current);
            if (found != byWidget.constEnd())
                return found->appearance;
        }
    }
    return DesktopAppearance::shared().current();
}

void setAppearanceOverride(QWidget &widget, std::optional<Appearance> appearance) {
    QHash<const QObject *, Override> &byWidget = overrides();
    const auto found = byWidget.find(&widget);
    if (appearance && found != byWidget.end()) {
        found->appearance = *appearance;
    } else if (appearance) {
        const QMetaObject::Connection whenDestroyed =
            QObject::connect(&widget, &QObject::destroyed, [](QObject *gone) { overrides().remove(gone); });
        byWidget.insert(&widget, {*appearance, whenDestroyed});
    } else if (found != byWidget.end()) {
        QObject::disconnect(found->whenDestroyed);
        byWidget.erase(found);
    }
    widget.update();
}

void repaintAllWindows() {
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *window : application->topLevelWidgets())
            window->update();
    }
}

} // namespace orvane
