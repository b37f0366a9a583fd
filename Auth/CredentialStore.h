#pragma once

#include <QByteArray>

#include <optional>

namespace orvane {

// Where the archived session lives between runs: one blob of bytes.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored archive; nullopt when nothing is stored.
    [[nodiscard]] virtual std::optional<QByteArray> load() = 0;
    // Replaces the stored archive.
    virtual void save(const QByteArray &archive) = 0;
    // Removes the stored archive; removing nothing succeeds.
    virtual void remove() = 0;
};

} // namespace orvane
