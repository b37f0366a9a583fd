#include "support/TestRunner.h"

#include <QApplication>

// Widget tests need a QApplication; they run on Qt's offscreen platform.
int main(int argc, char **argv) {
    return orvane::runTestsInApplication(argc, argv, [](int &count, char **arguments) {
        return std::make_unique<QApplication>(count, arguments);
    });
}
