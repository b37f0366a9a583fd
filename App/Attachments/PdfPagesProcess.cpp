/*
 * Starts the reader program with one end of a socket pair and sees that each one started is killed
 * and waited for once. A shared list under a mutex holds the ids still to be waited for: starting
 * adds an id, and the destructor or the final sweep removes it before ending the program.
 */
#include "App/Attachments/PdfPagesProcess.h"

#include "App/Attachments/PdfPagesChannel.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace orvane {

namespace {

std::mutex commandMutex;

// Callers hold commandMutex while they use the returned reference.
std::optional<PdfPagesProcess::Command> &chosenCommand() {
    static std::optional<PdfPagesProcess::Command> chosen;
    return chosen;
}

// The programs started and not yet waited for; none is started once `ended`. A program is waited
// for once only, by whoever takes it out: its id may be another process's after that.
struct Running {
    std::mutex mutex;
    std::vector<pid_t> processes;
    bool ended = false;
};

Running &running() {
    static Running shared;
    return shared;
}

// SIGKILL cannot be caught or ignored, so the wait does come to an end; a signal that interrupts
// it only starts it again.
void endAndWaitFor(pid_t process) {
    ::kill(process, SIGKILL);
    while (::waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// posix_spawn's attributes and file actions, destroyed with the call.
struct SpawnSettings {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSettings() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;
};

} // namespace

PdfPagesProcess::Command PdfPagesProcess::command() {
    {
        std::lock_guard lock(commandMutex);
        if (chosenCommand())
            return *chosenCommand();
    }
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/velquor-pdf-pages"), {}};
}

void PdfPagesProcess::setCommand(Command command) {
    std::lock_guard lock(commandMutex);
    chosenCommand() = std::move(command);
}

PdfPagesProcess::PdfPagesProcess(pid_t process, int channel) : m_process(process), m_channel(channel) {}

std::unique_ptr<PdfPagesProcess> PdfPagesProcess::start(int document) {
    const Command chosen = command();
    QList<QByteArray> encoded{QFile::encodeName(chosen.program)};
    for (const QString &argument : chosen.arguments)
        encoded.append(argument.toLocal8Bit());
    // These pointers lead into the byte arrays of `encoded`, which must stay alive and unchanged
    // until the spawn. The program's path comes first, and a null ends the list.
    std::vector<char *> arguments;
    for (QByteArray &argument : encoded)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    int sockets[2];
    // Close-on-exec keeps both ends out of other programs this process starts; a stray copy of an
    // end would keep the other side from seeing a hang-up.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return nullptr;
    const OwnedDescriptor theirs(sockets[1]);
    SpawnSettings settings;
    // It starts with no signal blocked or ignored, whatever this thread has.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    sigset_t every;
    sigfillset(&every);
    posix_spawnattr_setsigdefault(&settings.attributes, &every);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The document, its end of the socket and standard error for its complaints: nothing else of
    // this process is in reach of a program reading hostile files.
    posix_spawn_file_actions_adddup2(&settings.actions, document, pdfpages::kDocumentDescriptor);
    // The duplicate does not carry close-on-exec over, so descriptor 3 stays open in the program.
    posix_spawn_file_actions_adddup2(&settings.actions, theirs.get(), pdfpages::kChannelDescriptor);
    posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Actions run in the order added, so this comes last: the descriptors duplicated above may
    // themselves be numbered 4 or higher.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, pdfpages::kChannelDescriptor + 1);

    pid_t process = 0;
    {
        // Held from the test of `ended` until the id is listed, so endAll() either prevents this
        // start or finds its program in the list.
        std::lock_guard lock(running().mutex);
        if (running().ended || ::posix_spawn(&process, arguments.front(), &settings.actions, &settings.attributes,
                                             arguments.data(), environ) != 0) {
            ::close(sockets[0]);
            return nullptr;
        }
        running().processes.push_back(process);
    }
    return std::unique_ptr<PdfPagesProcess>(new PdfPagesProcess(process, sockets[0]));
}

PdfPagesProcess::~PdfPagesProcess() {
    std::lock_guard lock(running().mutex);
    std::vector<pid_t> &processes = running().processes;
    // An id no longer listed was already waited for by endAll() and must not be signalled again.
    // The lock is kept through the wait, so an endAll() running meanwhile returns only after this
    // program is gone too.
    if (const auto found = std::find(processes.begin(), processes.end(), m_process); found != processes.end()) {
        processes.erase(found);
        endAndWaitFor(m_process);
    }
}

void PdfPagesProcess::endAll() {
    std::lock_guard lock(running().mutex);
    running().ended = true;
    // The list is emptied before the first kill, so destructors that run later find nothing to
    // end.
    for (const pid_t process : std::exchange(running().processes, {}))
        endAndWaitFor(process);
}

} // namespace orvane
