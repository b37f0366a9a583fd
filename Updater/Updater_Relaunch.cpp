/*
 * Hands the process over to the release that performInstall() put in place, and falls back to the
 * previous one. execute() replaces the running program, so each line after a call to it runs only
 * when that start failed. m_exchange drives it all: without one, relaunch() does nothing and
 * relaunchProgram() is empty.
 */
#include "Updater/Updater.h"

#include "Platform/Logging.h"
#include "Updater/ReleaseFolders.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <unistd.h>

namespace orvane {

namespace {

// Returns only when the program could not start, with its reason.
QString execute(const QString &program, const QList<QByteArray> &arguments) {
    std::vector<char *> argv;
    argv.reserve(std::size_t(arguments.size()) + 1);
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    // execv() finds the end of the list by this null pointer; three arguments make four entries.
    argv.push_back(nullptr);
    ::execv(QFile::encodeName(program).constData(), argv.data());
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

std::optional<QString> Updater::relaunchProgram() const {
    if (!m_exchange)
        return std::nullopt;
    return m_exchange->program;
}

void Updater::relaunch(const QList<QByteArray> &arguments) {
    if (!m_exchange)
        return;
    // A copy, because m_exchange is reset below while the program's path is still needed.
    const Exchange exchange = *m_exchange;
    qCInfo(lcUpdater).noquote() << QStringLiteral("Starting the new release's %1").arg(exchange.program);
    const QString newFailure = execute(exchange.program, arguments);
    qCCritical(lcUpdater).noquote() << QStringLiteral("The new release's program couldn't start (%1); putting the "
                                                      "previous release back")
                                           .arg(newFailure);
    try {
        exchangeTrees(exchange.installedTree, exchange.previousTree);
    } catch (const UpdateFailure &failure) {
        qCCritical(lcUpdater).noquote()
            << QStringLiteral("The previous release couldn't be put back: %1").arg(failure.message());
        // m_exchange stays set, since the trees are still the way the installation left them.
        return;
    } catch (const std::exception &error) {
        qCCritical(lcUpdater).noquote()
            << QStringLiteral("The previous release couldn't be put back: %1").arg(QString::fromLocal8Bit(error.what()));
        return;
    }
    m_exchange.reset();
    qCInfo(lcUpdater).noquote() << QStringLiteral("Starting the previous release's %1").arg(exchange.program);
    // The path is the same as in the first attempt, but after the second swap it leads to the
    // previous release's program.
    const QString oldFailure = execute(exchange.program, arguments);
    qCCritical(lcUpdater).noquote()
        << QStringLiteral("The previous release's program couldn't start either (%1)").arg(oldFailure);
}

} // namespace orvane
