#pragma once

#include "Platform/Json.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane {

// The exception of type `Error` that `body` throws, or nothing when it throws none.
template <typename Error, typename Body>
std::optional<Error> thrownBy(Body &&body) {
    try {
        body();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// The JsonError that `read` throws; a read that throws none fails the test.
template <typename Read>
JsonError jsonErrorOf(Read &&read) {
    if (auto error = thrownBy<JsonError>(std::forward<Read>(read)))
        return *error;
    ADD_FAILURE() << "no JsonError thrown";
    return JsonError({}, {});
}

} // namespace orvane
