#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace orvane::testing {

// Records, while it lives, every sync and rename this process makes in one folder, taking the
// folder's files before and after each. leftovers() then says what a power cut at any moment
// could have left under a name: a file the disk holds only as last synced, an entry only as of
// the folder's last sync (or any state since). Files there when recording starts count as synced.
class FileCutRecorder final {
public:
    // What a cut at one moment could leave under the name.
    struct Leftover {
        bool missing = false;
        // A file whose data was not synced: empty, partly written or anything.
        bool torn = false;
        std::set<QByteArray> whole;
    };

    explicit FileCutRecorder(QString folder);
    ~FileCutRecorder();
    FileCutRecorder(const FileCutRecorder &) = delete;
    FileCutRecorder &operator=(const FileCutRecorder &) = delete;

    // One for each moment: just before each recorded sync or rename, and now.
    [[nodiscard]] std::vector<Leftover> leftovers(const QString &name) const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace orvane::testing
