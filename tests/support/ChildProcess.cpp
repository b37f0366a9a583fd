/*
 * Starts this test executable again as a child process and collects its exit code and output.
 * Registrations fill a name-to-function map during static initialisation; the parent passes a
 * switch carrying the name, and runRequestedChild() in the new process looks it up and runs the
 * function. runChild() blocks until the end, while RunningChild keeps the parent's event loop
 * turning in finish().
 */
#include "ChildProcess.h"

#include "AsyncTestHelpers.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace orvane {

namespace {

constexpr const char *kChildSwitch = "--orvane-test-child=";

// A function-local static is built on first use, so registrations in other source files can run in
// whatever order static initialisation takes.
std::map<std::string, int (*)()> &registry() {
    static std::map<std::string, int (*)()> children;
    return children;
}

void start(QProcess &process, const QString &name, const QStringList &arguments,
           const QHash<QString, QString> &environment, const QString &workingDirectory) {
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    // Inserting over the inherited environment means a caller's value replaces a variable of the
    // same name.
    for (auto variable = environment.cbegin(); variable != environment.cend(); ++variable)
        processEnvironment.insert(variable.key(), variable.value());
    process.setProcessEnvironment(processEnvironment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QString::fromLatin1(kChildSwitch) + name} + arguments);
}

ChildResult resultOf(QProcess &process) {
    ChildResult result;
    // After a crash or a kill exitCode() is not meaningful, so -1 stands in for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace

ChildRegistration::ChildRegistration(const char *name, int (*main)()) {
    // emplace keeps the first entry, so a second child registered under the same name is ignored.
    registry().emplace(name, main);
}

std::optional<int> runRequestedChild(int argc, char **argv) {
    const std::string prefix = kChildSwitch;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (!argument.starts_with(prefix))
            continue;
        const auto child = registry().find(argument.substr(prefix.size()));
        // The first matching argument decides: "--orvane-test-child=installUpdate" looks up
        // "installUpdate". An unknown name gives 127 rather than nothing, so the caller can tell
        // it from a run without the switch.
        return child == registry().end() ? 127 : child->second();
    }
    return std::nullopt;
}

ChildResult runChild(const QString &name, const QStringList &arguments, const QHash<QString, QString> &environment,
                     const QString &workingDirectory) {
    QProcess process;
    start(process, name, arguments, environment, workingDirectory);
    // This wait does not run the test's event loop, so a child that needs a server on this thread
    // must use RunningChild instead.
    if (!process.waitForFinished(120'000)) {
        ADD_FAILURE() << "the child " << name.toStdString() << " did not end";
        process.kill();
        process.waitForFinished();
        return {};
    }
    return resultOf(process);
}

RunningChild::RunningChild(const QString &name, const QStringList &arguments,
                           const QHash<QString, QString> &environment, const QString &workingDirectory)
    : m_process(std::make_unique<QProcess>()) {
    start(*m_process, name, arguments, environment, workingDirectory);
}

RunningChild::~RunningChild() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waiting after the kill reaps the process before its QProcess is destroyed.
        m_process->waitForFinished();
    }
}

void RunningChild::kill() {
    m_process->kill();
}

ChildResult RunningChild::finish() {
    // A child already ended by kill() takes the same path and yields -1 with whatever output it
    // had written.
    if (!waitUntil([this] { return m_process->state() == QProcess::NotRunning; })) {
        m_process->kill();
        m_process->waitForFinished();
    }
    return resultOf(*m_process);
}

} // namespace orvane
