#pragma once

#include <QString>

namespace orvane {

// One settings change the QA benchmark asks the settings window to make, exactly as its control
// would: the setting, and the value to write.
class SettingsBenchmarkAction final {
public:
    enum class Case { sendOnReturn, appearance, lightTheme, darkTheme, visibleSpaceLimit };

    [[nodiscard]] static SettingsBenchmarkAction sendOnReturn(bool value) {
        SettingsBenchmarkAction action(Case::sendOnReturn);
        action.m_flag = value;
        return action;
    }
    [[nodiscard]] static SettingsBenchmarkAction appearance(QString value) {
        return withText(Case::appearance, std::move(value));
    }
    [[nodiscard]] static SettingsBenchmarkAction lightTheme(QString paletteID) {
        return withText(Case::lightTheme, std::move(paletteID));
    }
    [[nodiscard]] static SettingsBenchmarkAction darkTheme(QString paletteID) {
        return withText(Case::darkTheme, std::move(paletteID));
    }
    [[nodiscard]] static SettingsBenchmarkAction visibleSpaceLimit(qint64 value) {
        SettingsBenchmarkAction action(Case::visibleSpaceLimit);
        action.m_number = value;
        return action;
    }

    [[nodiscard]] Case kind() const { return m_case; }
    // The payload of sendOnReturn.
    [[nodiscard]] bool flag() const { return m_flag; }
    // The payload of appearance, lightTheme and darkTheme.
    [[nodiscard]] const QString &text() const { return m_text; }
    // The payload of visibleSpaceLimit.
    [[nodiscard]] qint64 number() const { return m_number; }

    friend bool operator==(const SettingsBenchmarkAction &, const SettingsBenchmarkAction &) = default;

private:
    explicit SettingsBenchmarkAction(Case kind) : m_case(kind) {}
    static SettingsBenchmarkAction withText(Case kind, QString text) {
        SettingsBenchmarkAction action(kind);
        action.m_text = std::move(text);
        return action;
    }

    Case m_case;
    bool m_flag = false;
    QString m_text;
    qint64 m_number = 0;
};

} // namespace orvane
