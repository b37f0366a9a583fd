#pragma once

#include "App/AppModel/ThemeManager.h"
#include "App/Theme/ThemeTokens.h"

#include <QObject>
#include <QString>

namespace orvane {

class UserDefaults;

// The colour themes in force: the palette chosen for light appearance, the one chosen for dark,
// and the tokens made from them. The model hands it the user's choices (ThemeManager); views read
// tokens() when they paint. A real change of tokens repaints every window, so views need not
// watch it; tokensChanged() is for code that keeps colours outside a paint. Main thread only.
class AppThemeManager final : public QObject, public ThemeManager {
    Q_OBJECT
    Q_PROPERTY(QString lightID READ lightID NOTIFY lightIDChanged)
    Q_PROPERTY(QString darkID READ darkID NOTIFY darkIDChanged)

public:
    // Reads "lightThemeID" and "darkThemeID" once; absent or unknown ids take the first palette.
    explicit AppThemeManager(const UserDefaults &defaults, QObject *parent = nullptr);

    // The process's, over the standard user defaults, made at first use.
    [[nodiscard]] static AppThemeManager &shared();

    [[nodiscard]] const QString &lightID() const { return m_lightID; }
    [[nodiscard]] const QString &darkID() const { return m_darkID; }
    [[nodiscard]] const ThemeTokens &tokens() const { return m_tokens; }

    // An id that names no palette takes the first one; the palette already in use changes nothing.
    void setLightTheme(const QString &themeID) override;
    void setDarkTheme(const QString &themeID) override;

Q_SIGNALS:
    void lightIDChanged();
    void darkIDChanged();
    void tokensChanged();

private:
    void replaceTokens();

    QString m_lightID;
    QString m_darkID;
    ThemeTokens m_tokens;
};

} // namespace orvane
