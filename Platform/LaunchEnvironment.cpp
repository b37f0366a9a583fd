/*
 * Copies the process's arguments and environment once and answers lookups from that copy, so later
 * changes to the real environment do not show.
 */
#include "Platform/LaunchEnvironment.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace orvane {

LaunchEnvironment::LaunchEnvironment(QStringList arguments, QHash<QString, QString> environment)
    : m_arguments(std::move(arguments)), m_environment(std::move(environment)) {}

LaunchEnvironment LaunchEnvironment::current() {
    QStringList arguments = QCoreApplication::arguments();
    // The list is empty when no QCoreApplication exists, and removeFirst requires an element.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    QHash<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    return LaunchEnvironment(std::move(arguments), std::move(environment));
}

bool LaunchEnvironment::hasSwitch(const QString &name) const {
    return m_arguments.contains(name);
}

// Only the first occurrence of the name counts, and what follows is returned unchecked, even if it
// is itself a switch.
std::optional<QString> LaunchEnvironment::valueAfter(const QString &name) const {
    const qsizetype index = m_arguments.indexOf(name);
    if (index < 0 || index + 1 >= m_arguments.size())
        return std::nullopt;
    return m_arguments.at(index + 1);
}

std::optional<QString> LaunchEnvironment::environmentValue(const QString &name) const {
    const auto it = m_environment.constFind(name);
    if (it == m_environment.constEnd())
        return std::nullopt;
    // A variable set to nothing yields an empty string, distinct from nullopt.
    return it.value();
}

} // namespace orvane
