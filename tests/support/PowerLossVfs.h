#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <random>

namespace orvane::testing {

// An SQLite file layer for power-cut tests. It wraps the default layer and takes its place while
// it lives, so every connection opened meanwhile (SQLCipher included, which encrypts above it)
// goes through it. For the files of one folder it keeps what the disk is sure to hold (the
// contents as of each file's last sync, the folder's entries as of its last sync) and every
// change since, from which cut() makes what a power cut could leave behind.
class PowerLossVfs final {
public:
    // Which of the changes since the last syncs a cut keeps.
    enum class Landing {
        none,
        all,
        // Each write kept, dropped or torn (some of its 512-byte sectors kept), each folder entry
        // moved back to any earlier state since the folder's sync.
        random
    };

    // Files of `folder` are tracked; a file already there counts as synced.
    explicit PowerLossVfs(QString folder);
    ~PowerLossVfs();
    PowerLossVfs(const PowerLossVfs &) = delete;
    PowerLossVfs &operator=(const PowerLossVfs &) = delete;

    // Called on the syncing thread, with nothing locked, just before each sync of a tracked file.
    std::function<void()> beforeSync;

    // The files (by name in the folder) that a power cut at this moment could leave.
    [[nodiscard]] std::map<QString, QByteArray> cut(Landing landing, std::mt19937 &random) const;
    // Syncs of tracked files so far.
    [[nodiscard]] int syncCount() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Writes `files` into `folder`, which must exist.
void writeFiles(const QString &folder, const std::map<QString, QByteArray> &files);

} // namespace orvane::testing
