#pragma once

#include <QByteArray>

#include <optional>

namespace orvane {

// Where the relay client keeps its device record between runs. Calls are synchronous.
class RelayLocalStore {
public:
    virtual ~RelayLocalStore() = default;

    // The stored record, or nothing when there is none.
    [[nodiscard]] virtual std::optional<QByteArray> load() = 0;
    virtual void save(const QByteArray &record) = 0;
    virtual void remove() = 0;
};

} // namespace orvane
