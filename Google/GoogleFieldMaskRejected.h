#pragma once

#include <exception>

namespace orvane {

// The server refused the partial-response field mask ("fields") of a request; the caller repeats
// it without the mask.
class GoogleFieldMaskRejected : public std::exception {
public:
    [[nodiscard]] const char *what() const noexcept override { return "Google refused the partial-response field mask."; }
};

} // namespace orvane
