#pragma once

#include <QString>

namespace orvane {

// The colour themes in force, which the views own. The model hands it every assignment of its
// light and dark theme settings; the manager resolves the id against its built-in themes (an
// unknown id takes the first one) and writes no user default.
class ThemeManager {
public:
    virtual ~ThemeManager() = default;

    virtual void setLightTheme(const QString &themeID) = 0;
    virtual void setDarkTheme(const QString &themeID) = 0;
};

} // namespace orvane
