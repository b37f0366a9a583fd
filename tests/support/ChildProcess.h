#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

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
