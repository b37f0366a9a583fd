// The maker's release tool, run as its users run it.

#include "Updater/Signing/ReleaseSigner.h"
#include "support/TemporaryFolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {
namespace {

// In the child before it runs the tool: no mask takes bits away, and every call that changes a
// file's mode fails, so a file keeps the mode it was created with.
void keepCreationModes() {
    ::umask(0);
    sock_filter refuseChmod[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chmod, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 2, 0),
        // fchmodat2, which newer C libraries call.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 452, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(refuseChmod)), refuseChmod};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(125);
}

TEST(ReleaseTool, KeygenMakesTheKeyFilePrivateFromItsCreation) {
    TemporaryFolder folder;
    const QString keyPath = folder.filePath(QStringLiteral("maker-key.pem"));
    QProcess tool;
    tool.setChildProcessModifier(&keepCreationModes);
    tool.start(QStringLiteral(VELQUOR_RELEASE_TOOL), {QStringLiteral("keygen"), keyPath});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_NE(tool.exitCode(), 125) << "no mode change could be refused";
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(keyPath).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(tool.readAllStandardOutput().trimmed(), ReleaseSigner::fromPemFile(keyPath).publicKey().toHex());
}

} // namespace
} // namespace orvane
