#pragma once

#include <cstdint>
#include <exception>

namespace orvane {

// A failed keychain operation, carrying the keychain status that caused it. Callers that show
// it to the user supply their own wording.
struct KeychainError : std::exception {
    std::int32_t status = 0;

    explicit KeychainError(std::int32_t status) : status(status) {}

    [[nodiscard]] const char *what() const noexcept override { return "keychain operation failed"; }

    friend bool operator==(const KeychainError &a, const KeychainError &b) { return a.status == b.status; }
};

} // namespace orvane
