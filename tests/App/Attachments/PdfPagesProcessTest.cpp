/*
 * Checks that PDFs are read in a separate process which never outlives its use. Tests open a
 * document through OpenedPdf and look in /proc for the children that remain. For the failures,
 * PdfPagesProcess is told to start this test program again as a fake reader that breaks the
 * exchange at a chosen point: the page count, the page sizes, or the answer to a render request.
 * Two more child entries act out a relaunch, in which the program replaces itself and then lists
 * the children it has inherited.
 */
#include "App/Attachments/OpenedPdf.h"
#include "App/Attachments/PdfPagesChannel.h"
#include "App/Attachments/PdfPagesProcess.h"
#include "App/Attachments/PreviewWidget.h"
#include "NumberedPagesPdf.h"

#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace pdfpages;

// The state is the letter from /proc, where Z marks a process that has ended but has not been
// waited for.
struct Process {
    pid_t id;
    char state;
    std::string program;
};

// The processes this one started that still exist, ended ones not yet waited for among them.
std::vector<Process> childProcesses() {
    std::vector<Process> children;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        // Skips entries of /proc that are not processes and processes that ended during the walk.
        // Only a numbered entry gets as far as the stoi() below, since "self" does not name this
        // process as its own parent.
        if (!std::getline(file, stat))
            continue;
        // The program name stands in parentheses and may itself hold spaces or a ")", so fields
        // are read after the last one: from "42 (a) b) S 7" come S and 7.
        const auto nameEnd = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (nameEnd == std::string::npos || std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) != 2
            || parent != ::getpid())
            continue;
        // The link of an ended process cannot be read. With an error code this leaves the program
        // name empty instead of throwing.
        std::error_code unreadable;
        const auto program = std::filesystem::read_symlink(entry.path() / "exe", unreadable).filename().string();
        children.push_back({std::stoi(entry.path().filename().string()), state, program});
    }
    return children;
}

// Processes and files change with no event to wake a waiting loop: they are looked at every few
// milliseconds.
bool comesTrue(const std::function<bool()> &condition) {
    return QTest::qWaitFor(condition, 60'000);
}

// Counts the pixels darker than middle grey. A blank white page gives 0, so any count above that
// means something was drawn.
qsizetype inkIn(const QImage &image) {
    qsizetype ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return ink;
}

// What the stand-in sends; it does not mind whether the app still listens.
void put(const void *data, std::size_t size) {
    static_cast<void>(sendAll(kChannelDescriptor, data, size));
}

// Sends the value's bytes as they lie in memory, so it suits only plain types whose layout both
// ends share.
template <typename T>
void put(const T &value) {
    put(&value, sizeof value);
}

// pause() returns after a handled signal, hence the loop. The reader under test has to end this
// process itself.
[[noreturn]] void stayUntilKilled() {
    while (true)
        ::pause();
}

// Stands in for velquor-pdf-pages, misbehaving as its arguments say: the first names what it does,
// the second a file it makes once it is asked for a page.
int fakePdfPages() {
    const QStringList arguments = QCoreApplication::arguments();
    // The command ends with the behaviour and then the file to make, so both are counted from the
    // back.
    const QString behaviour = arguments.value(arguments.size() - 2);
    if (behaviour == "hangs-up-at-once")
        return 0;
    if (behaviour == "never-answers")
        stayUntilKilled();
    if (behaviour == "too-many-pages") {
        // One page above the limit, the smallest count that must be refused.
        put(PageCount(OpenedPdf::kMostPages + 1));
        return 0;
    }
    if (behaviour == "a-page-of-no-number") {
        put(PageCount(2));
        put(PageSize{600, 800});
        // The first size is good and the second is not a number, so every page has to be checked.
        // NaN compares false with everything, and a test such as "width <= 0" would let it
        // through.
        put(PageSize{std::numeric_limits<double>::quiet_NaN(), 800});
        return 0;
    }
    // From here on the opening is a proper one with two pages, so OpenedPdf::open() succeeds and
    // the trouble comes later.
    put(PageCount(2));
    put(PageSize{600, 800});
    put(PageSize{600, 800});
    if (behaviour == "dies-after-opening")
        return 0;
    RenderRequest request{};
    // Fails when the app closes the channel without asking for a page.
    if (!receiveAll(kChannelDescriptor, &request, sizeof request))
        return 1;
    // Made only after a whole request has arrived, so its existence tells a test that a render is
    // now waiting for its answer.
    QFile(arguments.last()).open(QIODevice::WriteOnly);
    // Four bytes a pixel, widened before multiplying: 300 x 400 gives 480,000 bytes.
    const std::vector<char> pixels(std::size_t(request.width) * std::size_t(request.height) * 4, '\x40');
    if (behaviour == "answers-another-size") {
        // Announces one column more than was asked for. The process then stays alive, so the
        // reader must notice the wrong size and end it.
        put(RenderedSize{request.width + 1, request.height});
        put(pixels.data(), pixels.size());
    } else if (behaviour == "dies-mid-page") {
        put(RenderedSize{request.width, request.height});
        put(pixels.data(), pixels.size() / 2);
        ::kill(::getpid(), SIGKILL);
    } else if (behaviour == "stalls-mid-page") {
        // The same half page as above, but the process lives on: the reader sees neither more data
        // nor an end, and only a cancel or a kill frees it.
        put(RenderedSize{request.width, request.height});
        put(pixels.data(), pixels.size() / 2);
    }
    stayUntilKilled();
}

ORVANE_TEST_CHILD(fake_pdf_pages) {
    return fakePdfPages();
}

// Ends as the app does when an update relaunches it: the window goes with a preview whose page is
// still being rendered, and another document is held where nothing will let go of it; what that
// left is run once, the readers are ended, and the program replaces itself with children_left.
ORVANE_TEST_CHILD(relaunches_with_pdfs_open) {
    const QStringList arguments = QCoreApplication::arguments();
    const QString pdf = arguments.value(arguments.size() - 2);
    const QString asked = arguments.last();
    // The fake is this same program, started with another child switch.
    PdfPagesProcess::setCommand({QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--orvane-test-child=fake_pdf_pages"),
                                  QStringLiteral("stalls-mid-page"), asked}});
    auto window = std::make_unique<QWidget>();
    auto *preview = new PreviewWidget(pdf, QStringLiteral("two.pdf"), QStringLiteral("application/pdf"), window.get());
    preview->resize(500, 400);
    window->show();
    // Waits until the page has been asked for, so that the window closes in the middle of a
    // render. The exit codes 2 and 3 tell which step failed.
    if (!comesTrue([&asked] { return QFile::exists(asked); }))
        return 2;
    // release() gives up ownership, so no destructor will end this reader and only endAll() can.
    static_cast<void>(OpenedPdf::open(pdf).release());

    window.reset();
    QCoreApplication::processEvents();
    PdfPagesProcess::endAll();
    // Kept in a variable because the argument list below points into it until execv() is called.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    char childSwitch[] = "--orvane-test-child=children_left";
    char *const relaunched[] = {const_cast<char *>(program.constData()), childSwitch, nullptr};
    ::execv(program.constData(), relaunched);
    // Reached only if execv() fails. On success the new program takes over under the same process
    // id, and children still alive or not waited for stay its children.
    return 3;
}

// Says which children this process has, ended ones not waited for among them, and ends them.
ORVANE_TEST_CHILD(children_left) {
    for (const Process &child : childProcesses()) {
        // Anything printed here fails the test, which expects empty output; the exit code stays 0
        // either way.
        std::printf("%d %c\n", child.id, child.state);
        ::kill(child.id, SIGKILL);
        ::waitpid(child.id, nullptr, 0);
    }
    return 0;
}

class PdfPagesProcessTest : public ::testing::Test {
protected:
    // The command holds for the whole process, so a fake set by one test would otherwise be used
    // by the next.
    ~PdfPagesProcessTest() override { PdfPagesProcess::setCommand(m_builtProgram); }

    void useFake(const QString &behaviour) {
        PdfPagesProcess::setCommand({QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--orvane-test-child=fake_pdf_pages"), behaviour, asked}});
    }

    TemporaryFolder folder;
    QString pdf = folder.writeFile(QStringLiteral("two.pdf"), attachmenttest::numberedPagesPdf(2)).toLocalFile();
    QString asked = folder.filePath(QStringLiteral("asked"));

private:
    // Read while the fixture is being built, before a test can call useFake().
    PdfPagesProcess::Command m_builtProgram = PdfPagesProcess::command();
};

TEST_F(PdfPagesProcessTest, TheDocumentIsReadInAProcessOfItsOwnThatEndsWhenTheDocumentIsDropped) {
    std::unique_ptr<OpenedPdf> opened = OpenedPdf::open(pdf);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->layout().pageCount(), 2);
    const std::vector<Process> readers = childProcesses();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers.front().program, "velquor-pdf-pages");

    const QImage page = opened->render(1, QSize(420, 594));
    EXPECT_EQ(page.size(), QSize(420, 594));
    EXPECT_EQ(page.format(), QImage::Format_RGB32);
    EXPECT_GT(inkIn(page), 0) << "the page's number is drawn";
    // Ten pixels in from the right and bottom edges of a 420 x 594 page, well away from the number
    // at the top left.
    EXPECT_EQ(page.pixel(410, 584), qRgb(255, 255, 255)) << "on white";
    const QImage large = opened->render(0, QSize(4'200, 5'940));
    EXPECT_LE(qint64(large.width()) * large.height(), OpenedPdf::kMostRenderedPixels);
    EXPECT_NEAR(double(large.width()) / large.height(), 4'200.0 / 5'940.0, 0.001) << "shrunk, aspect kept";
    // If such a size were shrunk by one factor for both sides, the side of 1 would fall to 0 and
    // the image would be null.
    for (const QSize sliver : {QSize(1, 20'000'000), QSize(20'000'000, 1)}) {
        const QImage shrunk = opened->render(0, sliver);
        EXPECT_FALSE(shrunk.isNull());
        EXPECT_LE(qint64(shrunk.width()) * shrunk.height(), OpenedPdf::kMostRenderedPixels) << "a sliver too";
    }
    // Pages count from 0, so 2 is the first index past this two-page document.
    EXPECT_TRUE(opened->render(2, QSize(420, 594)).isNull()) << "no such page";

    opened.reset();
    // Checked without a wait, so dropping the document must itself end the process and collect it.
    EXPECT_TRUE(childProcesses().empty()) << "ended and waited for";
}

TEST_F(PdfPagesProcessTest, WhatCannotBeReadAsAPdfWithPagesOpensAsNothingAndLeavesNoProcess) {
    // Starts like a real PDF, but its catalog points to a page tree, object 2, that never comes;
    // filler bytes follow instead.
    QByteArray damaged("%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    damaged.append(QByteArray(4'096, '\x7f'));
    const QString paths[] = {folder.writeFile(QStringLiteral("damaged.pdf"), damaged).toLocalFile(),
                             folder.writeFile(QStringLiteral("notes.pdf"), "plain words, no PDF").toLocalFile(),
                             folder.writeFile(QStringLiteral("empty.pdf"), "%PDF-1.4\n").toLocalFile(),
                             folder.filePath(QStringLiteral("missing.pdf"))};
    for (const QString &path : paths) {
        EXPECT_EQ(OpenedPdf::open(path), nullptr) << path.toStdString();
        EXPECT_TRUE(childProcesses().empty()) << path.toStdString();
    }
    // Here the document is good and the program to read it cannot be started, which must also give
    // null.
    PdfPagesProcess::setCommand({folder.filePath(QStringLiteral("no-such-program")), {}});
    EXPECT_EQ(OpenedPdf::open(pdf), nullptr) << "the program is missing";
}

TEST_F(PdfPagesProcessTest, AProgramThatSaysWhatCannotBeOrNothingOpensNothing) {
    for (const char *behaviour : {"hangs-up-at-once", "too-many-pages", "a-page-of-no-number"}) {
        useFake(QString::fromLatin1(behaviour));
        EXPECT_EQ(OpenedPdf::open(pdf), nullptr) << behaviour;
        EXPECT_TRUE(childProcesses().empty()) << behaviour;
    }
}

TEST_F(PdfPagesProcessTest, APageThatComesWrongOrNotAtAllIsNullAndEndsTheProgram) {
    for (const char *behaviour : {"answers-another-size", "dies-mid-page", "dies-after-opening"}) {
        useFake(QString::fromLatin1(behaviour));
        std::unique_ptr<OpenedPdf> opened = OpenedPdf::open(pdf);
        ASSERT_NE(opened, nullptr) << behaviour;
        // A string_view compares the text; comparing the two pointers would compare addresses.
        if (behaviour == std::string_view("dies-after-opening")) {
            // Asked once it is gone for good: writing to it must not end this process too.
            ASSERT_TRUE(comesTrue([] {
                const std::vector<Process> children = childProcesses();
                return children.size() == 1 && children.front().state == 'Z';
            }));
        }
        EXPECT_TRUE(opened->render(0, QSize(300, 400)).isNull()) << behaviour;
        EXPECT_TRUE(childProcesses().empty()) << behaviour << ": ended at once";
        // The process is gone after the first failure, so a second page gives null as well and no
        // new process is started for it.
        EXPECT_TRUE(opened->render(1, QSize(300, 400)).isNull()) << behaviour << ": nothing more is asked";
    }
}

TEST_F(PdfPagesProcessTest, TheAppsEndLeavesNoProgramToTheReleaseThatReplacesIt) {
    const ChildResult relaunched = runChild(QStringLiteral("relaunches_with_pdfs_open"), {pdf, asked});
    // The 0 comes from the program that took over, so it also shows that the replacement happened.
    EXPECT_EQ(relaunched.exitCode, 0) << relaunched.standardError.toStdString();
    EXPECT_EQ(relaunched.standardOutput.toStdString(), "") << "children inherited by the new program";
}

TEST_F(PdfPagesProcessTest, ACancelledWaitForAHungProgramEndsItBothOpeningAndRendering) {
    useFake(QStringLiteral("never-answers"));
    CancelToken closing;
    std::unique_ptr<OpenedPdf> opened;
    // Opening blocks until the program answers, which this one never does, so it runs in a thread
    // while this one watches for the child and cancels.
    std::thread opening([&] { opened = OpenedPdf::open(pdf, closing); });
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_TRUE(comesTrue([] { return childProcesses().size() == 1; }));
    closing.cancel();
    // Joined before the result is read, because the thread writes it.
    opening.join();
    EXPECT_EQ(opened, nullptr);
    EXPECT_TRUE(childProcesses().empty());

    useFake(QStringLiteral("stalls-mid-page"));
    opened = OpenedPdf::open(pdf);
    ASSERT_NE(opened, nullptr);
    CancelToken dropped;
    QImage page;
    std::thread rendering([&] { page = opened->render(0, QSize(300, 400), dropped); });
    // The fake used before this never makes the file, so its appearance means that this render has
    // sent its request and is waiting.
    EXPECT_TRUE(comesTrue([this] { return QFile::exists(asked); }));
    dropped.cancel();
    rendering.join();
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(childProcesses().empty());
}

} // namespace
} // namespace orvane
