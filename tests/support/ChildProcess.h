#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace orvane {

// Behaviour fixed at process start (QA switches read from the arguments, paths from the
// environment) is tested in a child: this test executable started again with the arguments and
// environment the test chooses, running only a function registered with ORVANE_TEST_CHILD. The
// child has the same application object as the tests and returns its exit status.
struct ChildResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs the child `name` with `arguments` after the program name, the environment of the tests plus
// `environment`, in `workingDirectory` (the tests' own when empty); waits for it to end.
ChildResult runChild(const QString &name, const QStringList &arguments = {},
                     const QHash<QString, QString> &environment = {}, const QString &workingDirectory = {});

// A child that runs while the test goes on: servers in the test process answer it while the test
// waits for it, and the test may end it the way a crash would.
class RunningChild final {
public:
    RunningChild(const QString &name, const QStringList &arguments = {},
                 const QHash<QString, QString> &environment = {}, const QString &workingDirectory = {});
    ~RunningChild();
    RunningChild(const RunningChild &) = delete;
    RunningChild &operator=(const RunningChild &) = delete;

    // Ends the child at once with SIGKILL.
    void kill();
    // Runs the event loop until the child has ended; the exit code is -1 when it did not exit by
    // itself. A child still running after a minute fails the test and is killed.
    ChildResult finish();

private:
    std::unique_ptr<QProcess> m_process;
};

class ChildRegistration {
public:
    ChildRegistration(const char *name, int (*main)());
};

// The child's exit status when `arguments` ask for a registered child, else nothing.
std::optional<int> runRequestedChild(int argc, char **argv);

} // namespace orvane

// Defines the child `name`: a function body returning the exit status.
#define ORVANE_TEST_CHILD(name)                                                                    \
    static int orvaneTestChild_##name();                                                           \
    static const ::orvane::ChildRegistration orvaneTestChildRegistration_##name(#name, &orvaneTestChild_##name); \
    static int orvaneTestChild_##name()
