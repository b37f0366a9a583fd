#include "App/AppModel/AppModel.h"

#include "App/AppModel/ObservedEquality.h"
#include "App/AppModel/ThemeManager.h"

namespace orvane {

// The assigned value is made usable first; the key is written on every assignment, also one that
// changes nothing, and only then does the setting's own work run.
#define ORVANE_DEFINE_SETTING(name, Name, Type, key, fallback, usable, afterWrite)                             \
    void AppModel::set##Name(Type value) {                                                                     \
        value = settings::usable(value);                                                                       \
        const bool unchanged = observed::same(m_##name, value);                                                \
        m_##name = std::move(value);                                                                           \
        settings::write(*m_environment.defaults, QStringLiteral(key), m_##name);                               \
        afterWrite();                                                                                          \
        if (!unchanged)                                                                                        \
            Q_EMIT name##Changed();                                                                            \
    }

ORVANE_APP_MODEL_SETTINGS(ORVANE_DEFINE_SETTING)

#undef ORVANE_DEFINE_SETTING

void AppModel::applyLightTheme() {
    if (m_environment.themeManager)
        m_environment.themeManager->setLightTheme(m_lightThemeID);
}

void AppModel::applyDarkTheme() {
    if (m_environment.themeManager)
        m_environment.themeManager->setDarkTheme(m_darkThemeID);
}

} // namespace orvane
