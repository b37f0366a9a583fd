/*
 * Combines the desktop's stated preference with the application palette into one current
 * appearance. Preference signals and palette events both lead to refresh(), which acts only on a
 * real change.
 */
#include "App/Theme/DesktopAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvane {

namespace {

// Text lighter than its window means dark: window 30 with text 220 gives dark, and equal values
// give light.
Appearance paletteAppearance() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? Appearance::dark
               : Appearance::light;
}

} // namespace

DesktopAppearance::DesktopAppearance(std::unique_ptr<DesktopColorScheme> scheme, QObject *parent)
    : QObject(parent), m_scheme(std::move(scheme)) {
    // Connected before start(), so no preference reported from then on is missed; the refresh in
    // between settles on a first answer meanwhile.
    connect(m_scheme.get(), &DesktopColorScheme::preferenceChanged, this, &DesktopAppearance::refresh);
    qApp->installEventFilter(this);
    refresh();
    m_scheme->start();
}

DesktopAppearance::~DesktopAppearance() {
    // The application pointer is already null when this object is deleted as the application's
    // child.
    if (qApp)
        qApp->removeEventFilter(this);
}

DesktopAppearance &DesktopAppearance::shared() {
    // Parented to the application, so it goes before the application does.
    static DesktopAppearance *const appearance =
        new DesktopAppearance(std::make_unique<DesktopColorScheme>(), QCoreApplication::instance());
    return *appearance;
}

bool DesktopAppearance::eventFilter(QObject *watched, QEvent *event) {
    // A filter on the application sees events for its other objects too, hence the test of
    // watched.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

void DesktopAppearance::refresh() {
    Appearance appearance = paletteAppearance();
    switch (m_scheme->preference()) {
    case DesktopColorScheme::Preference::dark:
        appearance = Appearance::dark;
        break;
    case DesktopColorScheme::Preference::light:
        appearance = Appearance::light;
        break;
    case DesktopColorScheme::Preference::none:
        break;
    }
    if (appearance == m_current)
        return;
    // Stored before repainting and signalling, so both see the new value.
    m_current = appearance;
    repaintAllWindows();
    Q_EMIT changed(appearance);
}

} // namespace orvane
