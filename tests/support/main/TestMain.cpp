/*
 * Starts the test run with a QCoreApplication, which needs no display.
 */
#include "support/TestRunner.h"

int main(int argc, char **argv) {
    return orvane::runTestsInApplication(argc, argv, [](int &count, char **arguments) {
        return std::make_unique<QCoreApplication>(count, arguments);
    });
}
