#pragma once

#include <QString>

#include <exception>

// How the model puts a failure into words: for the issue line, and for its logs.
namespace orvane::errors {

// The error's own text for the user when it has one (chat, sign-in, relay and configuration-file
// errors); otherwise one fixed text naming only the error's kind, never a path, key or value.
[[nodiscard]] QString userFacingDescription(const std::exception_ptr &error);

// For the logs: the error's kind with its case and payload, e.g. "ChatError.server(503)".
[[nodiscard]] QString fullDescription(const std::exception_ptr &error);

} // namespace orvane::errors
