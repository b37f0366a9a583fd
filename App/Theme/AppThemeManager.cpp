/*
 * Turns two stored palette ids into the tokens views read. Each setter resolves its id, stops if
 * that palette is already in use, otherwise stores and announces it and calls replaceTokens().
 */
#include "App/Theme/AppThemeManager.h"

#include "App/Theme/Appearance.h"
#include "Platform/UserDefaults.h"


namespace orvane {

namespace {

const ThemePalette &storedPalette(const UserDefaults &defaults, const QString &key) {
    return ThemePalette::palette(defaults.stringValue(key).value_or(QStringLiteral("graphite")));
}

} // namespace

// The ids kept are those of the palettes found, not the stored strings. m_tokens is made from
// both, so it must stay declared after them.
AppThemeManager::AppThemeManager(const UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_lightID(storedPalette(defaults, QStringLiteral("lightThemeID")).id),
      m_darkID(storedPalette(defaults, QStringLiteral("darkThemeID")).id),
      m_tokens(ThemePalette::palette(m_lightID).light, ThemePalette::palette(m_darkID).dark) {}

AppThemeManager &AppThemeManager::shared() {
    static AppThemeManager manager(UserDefaults::standard());
    return manager;
}

void AppThemeManager::setLightTheme(const QString &themeID) {
    const QString &resolved = ThemePalette::palette(themeID).id;
    if (resolved == m_lightID)
        return;
    m_lightID = resolved;
    // Emitted before the tokens are replaced: a listener that reads tokens() here still gets the
    // old ones, and should wait for tokensChanged().
    Q_EMIT lightIDChanged();
    replaceTokens();
}

void AppThemeManager::setDarkTheme(const QString &themeID) {
    const QString &resolved = ThemePalette::palette(themeID).id;
    if (resolved == m_darkID)
        return;
    m_darkID = resolved;
    Q_EMIT darkIDChanged();
    replaceTokens();
}

void AppThemeManager::replaceTokens() {
    m_tokens = ThemeTokens(ThemePalette::palette(m_lightID).light, ThemePalette::palette(m_darkID).dark);
    repaintAllWindows();
    Q_EMIT tokensChanged();
}

} // namespace orvane
