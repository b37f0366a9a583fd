#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace orvane {

// What the process was started with: its arguments (without the program name) and its
// environment. Product code reads switches and variables through this so tests can inject them.
class LaunchEnvironment final {
public:
    LaunchEnvironment() = default;
    LaunchEnvironment(QStringList arguments, QHash<QString, QString> environment);

    // The arguments and environment of the running process.
    [[nodiscard]] static LaunchEnvironment current();

    [[nodiscard]] const QStringList &arguments() const { return m_arguments; }
    [[nodiscard]] bool hasSwitch(const QString &name) const;
    // The argument after `name`, if `name` is present and followed by one.
    [[nodiscard]] std::optional<QString> valueAfter(const QString &name) const;
    [[nodiscard]] std::optional<QString> environmentValue(const QString &name) const;

private:
    QStringList m_arguments;
    QHash<QString, QString> m_environment;
};

} // namespace orvane
