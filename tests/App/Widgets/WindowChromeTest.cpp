/*
 * Checks what the window configuration widget writes about window geometry, that it leaves
 * decorations and clicks alone, and the fill of the sidebar background. Geometry lines go to
 * standard error only when the program was started with an exact argument, so one test runs the
 * window_geometry child process with that argument and reads its output back. The test without the
 * argument redirects this process's own standard error to a file instead. The remaining tests
 * examine widgets directly.
 */
#include "App/Widgets/NativeSidebarBackground.h"
#include "App/Widgets/NativeWindowConfiguration.h"

#include "App/Theme/AppThemeManager.h"

#include "support/AsyncTestHelpers.h"
#include "support/ChildProcess.h"
#include "support/PixelProbes.h"
#include "support/TemporaryFolder.h"

#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

// A main window with the configuration in its content, shown and laid out; then the configuration
// moves to a second window, and one line of the test's own follows.
ORVANE_TEST_CHILD(window_geometry) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    // The 4 on top comes back as the first number of contentSafe in the expected lines.
    window.centralWidget()->setContentsMargins(0, 4, 0, 0);
    auto *configuration = new NativeWindowConfiguration(window.centralWidget());
    window.resize(1120, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    runPendingEvents();
    QWidget other;
    other.show();
    configuration->setParent(&other);
    // setParent hides a widget, so it has to be shown again in the new window.
    configuration->show();
    runPendingEvents();
    // The test expects this as the third and last line, which also shows that the move to the
    // second window wrote none.
    NativeWindowConfiguration::logGeometry("phase=custom size=1x1");
    return 0;
}

namespace {

QStringList geometryLines(const QByteArray &standardError) {
    QStringList lines;
    for (const QByteArray &line : standardError.split('\n')) {
        // The prefix with its space is 16 characters, which the next line cuts off; other output
        // on standard error is skipped.
        if (line.startsWith("ORVANE_GEOMETRY "))
            lines.append(QString::fromUtf8(line.mid(16)));
    }
    return lines;
}

TEST(NativeWindowConfigurationTest, WritesBothPhasesOnceAndOnlyUnderTheExactSwitch) {
    const ChildResult child = runChild("window_geometry", {"--qa-e2e"});
    ASSERT_EQ(child.exitCode, 0) << child.standardError.toStdString();
    const QStringList lines = geometryLines(child.standardError);
    ASSERT_EQ(lines.size(), 3) << child.standardError.toStdString();
    const QRegularExpression windowLine(
        R"(^phase=(\S+) styleMask=\d+ fullSize=false frame=\([-\d.]+, [-\d.]+, [\d.]+, [\d.]+\) )"
        R"(contentLayout=\([-\d.]+, [-\d.]+, 1120\.0, 760\.0\) contentFrame=\(0\.0, [\d.]+, 1120\.0, [\d.]+\) )"
        R"(contentSafe=\(4\.0, 0\.0, 0\.0, 0\.0\)$)");
    // A line that does not match captures nothing, so this one comparison checks the whole format
    // and the phase name.
    EXPECT_EQ(windowLine.match(lines.at(0)).captured(1), "before-window-config") << lines.at(0).toStdString();
    EXPECT_EQ(windowLine.match(lines.at(1)).captured(1), "after-window-layout") << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), "phase=custom size=1x1");

    for (const char *argument : {"--qa-e2e=1", "--qa-e2ee"}) {
        const ChildResult other = runChild("window_geometry", {QString::fromLatin1(argument)});
        // Exit code 0 shows that the child ran to its end, so the missing lines are not due to a
        // window that never appeared.
        ASSERT_EQ(other.exitCode, 0);
        EXPECT_TRUE(geometryLines(other.standardError).isEmpty()) << argument;
    }
}

TEST(NativeWindowConfigurationTest, WritesNothingWithoutTheSwitch) {
    ASSERT_FALSE(QCoreApplication::arguments().contains("--qa-e2e"));
    TemporaryFolder folder;
    const QByteArray path = QFile::encodeName(folder.filePath("stderr.txt"));
    const int captured = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(captured, 0);
    // The redirection works on the descriptor, so it also catches writes that go past the C++
    // streams. The copy is needed to put the real standard error back, and nothing in between may
    // leave the test early.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured, STDERR_FILENO);
    NativeWindowConfiguration::logGeometry("phase=test");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(captured);
    EXPECT_EQ(QFileInfo(folder.filePath("stderr.txt")).size(), 0);
}

TEST(NativeWindowConfigurationTest, DescribesAWindowWithoutContentAsNil) {
    QMainWindow window;
    window.resize(300, 200);
    EXPECT_TRUE(NativeWindowConfiguration::windowGeometryLine("p", window)
                    .endsWith(" contentFrame=nil contentSafe=nil"));
    // A plain widget is its own content, with no insets here, where a main window needs a central
    // widget.
    QWidget plain;
    plain.resize(300, 200);
    EXPECT_TRUE(NativeWindowConfiguration::windowGeometryLine("p", plain)
                    .contains(" contentFrame=(0.0, 0.0, 300.0, 200.0) contentSafe=(0.0, 0.0, 0.0, 0.0)"));
}

TEST(NativeWindowConfigurationTest, KeepsTheDesktopsDecorationsAndLetsClicksThrough) {
    QWidget window;
    window.resize(200, 100);
    auto *button = new QPushButton("Under", &window);
    button->setGeometry(0, 0, 200, 100);
    auto *configuration = new NativeWindowConfiguration(&window);
    configuration->setGeometry(0, 0, 200, 100);
    configuration->raise();
    // Taken before showing, so that a change made while the window appears would be noticed.
    const Qt::WindowFlags flags = window.windowFlags();
    QSignalSpy clicks(button, &QPushButton::clicked);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    runPendingEvents();
    EXPECT_EQ(window.windowFlags(), flags);
    // Through the window, so Qt picks the widget under the point as it does for a real click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    EXPECT_EQ(clicks.size(), 1);
}

TEST(NativeSidebarBackgroundTest, FillsWithTheSurfaceTokenOfItsAppearance) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        NativeSidebarBackground background;
        background.resize(40, 40);
        setAppearanceOverride(background, appearance);
        EXPECT_TRUE(nearColour(background.grab().toImage().pixelColor(20, 20),
                               AppThemeManager::shared().tokens().surface.resolved(appearance), 1));
        EXPECT_TRUE(background.testAttribute(Qt::WA_TransparentForMouseEvents));
    }
}

} // namespace
} // namespace orvane
