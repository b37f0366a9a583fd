#pragma once

#include <QString>

#include <variant>

namespace orvane {

// One settings change the QA benchmark asks the settings window to make, exactly as its control
// would: the setting, and the value to write.
class SettingsBenchmarkAction final {
public:
    enum class Case { sendOnReturn, appearance, lightTheme, darkTheme, visibleSpaceLimit };

    [[nodiscard]] static SettingsBenchmarkAction sendOnReturn(bool value) { return {Case::sendOnReturn, value}; }
    [[nodiscard]] static SettingsBenchmarkAction appearance(QString value) {
        return {Case::appearance, std::move(value)};
    }
    [[nodiscard]] static SettingsBenchmarkAction lightTheme(QString paletteID) {
        return {Case::lightTheme, std::move(paletteID)};
    }
    [[nodiscard]] static SettingsBenchmarkAction darkTheme(QString paletteID) {
        return {Case::darkTheme, std::move(paletteID)};
    }
    [[nodiscard]] static SettingsBenchmarkAction visibleSpaceLimit(qint64 value) {
        return {Case::visibleSpaceLimit, value};
    }

    [[nodiscard]] Case kind() const { return m_case; }
    // The payload of its case: a bool, a QString or a qint64.
    template<class T>
    [[nodiscard]] const T &payload() const {
        return std::get<T>(m_payload);
    }

    friend bool operator==(const SettingsBenchmarkAction &, const SettingsBenchmarkAction &) = default;

private:
    SettingsBenchmarkAction(Case kind, std::variant<bool, QString, qint64> payload)
        : m_case(kind), m_payload(std::move(payload)) {}

    Case m_case;
    std::variant<bool, QString, qint64> m_payload;
};

} // namespace orvane
