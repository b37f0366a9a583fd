#pragma once

#include <QString>

#include <variant>

namespace orvane {

// One settings change that the QA interaction benchmark asks the settings view to make, through
// the same timed path as the view's own control for that setting.
class SettingsBenchmarkAction final {
public:
    enum class Kind { sendOnReturn, appearance, lightTheme, darkTheme, visibleSpaceLimit };

    [[nodiscard]] static SettingsBenchmarkAction sendOnReturn(bool value) { return {Kind::sendOnReturn, value}; }
    [[nodiscard]] static SettingsBenchmarkAction appearance(QString value) { return {Kind::appearance, std::move(value)}; }
    [[nodiscard]] static SettingsBenchmarkAction lightTheme(QString id) { return {Kind::lightTheme, std::move(id)}; }
    [[nodiscard]] static SettingsBenchmarkAction darkTheme(QString id) { return {Kind::darkTheme, std::move(id)}; }
    [[nodiscard]] static SettingsBenchmarkAction visibleSpaceLimit(qint64 value) {
        return {Kind::visibleSpaceLimit, value};
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The payload of sendOnReturn.
    [[nodiscard]] bool boolValue() const { return std::get<bool>(m_payload); }
    // The payload of appearance, lightTheme and darkTheme.
    [[nodiscard]] const QString &stringValue() const { return std::get<QString>(m_payload); }
    // The payload of visibleSpaceLimit.
    [[nodiscard]] qint64 integerValue() const { return std::get<qint64>(m_payload); }

    friend bool operator==(const SettingsBenchmarkAction &, const SettingsBenchmarkAction &) = default;

private:
    SettingsBenchmarkAction(Kind kind, std::variant<bool, QString, qint64> payload)
        : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    std::variant<bool, QString, qint64> m_payload;
};

} // namespace orvane
