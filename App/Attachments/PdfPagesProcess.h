#pragma once

#include "Platform/OwnedDescriptor.h"

#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

namespace orvane {

// A running velquor-pdf-pages reading one document for the preview (PdfPagesChannel.h says how the
// two talk). Dropping it ends the program at once: killed, and waited for so that no process is
// left behind.
class PdfPagesProcess final {
public:
    // What is started: the program beside this one unless set otherwise (tests and benches run
    // from elsewhere in the build tree).
    struct Command {
        QString program;
        QStringList arguments;
    };
    [[nodiscard]] static Command command();
    static void setCommand(Command command);

    // The program started on the open file `document`, its other descriptors closed; nothing when
    // it cannot be started, or once endAll() has run.
    [[nodiscard]] static std::unique_ptr<PdfPagesProcess> start(int document);
    // Ends every program still running and waits for each, and starts none after: for the
    // application's end, where a document can still be held by a task no loop will resume, or be
    // ending on the worker. A program left then would outlive this one, or stay a zombie of the
    // new release that replaces it.
    static void endAll();
    ~PdfPagesProcess();
    PdfPagesProcess(const PdfPagesProcess &) = delete;
    PdfPagesProcess &operator=(const PdfPagesProcess &) = delete;

    // This end of the socket to the program.
    [[nodiscard]] int channel() const { return m_channel.get(); }

private:
    PdfPagesProcess(pid_t process, int channel);

    pid_t m_process;
    OwnedDescriptor m_channel;
};

} // namespace orvane
