#pragma once

#include <QString>

#include <exception>

namespace orvane {

// A failure in words for the user.
[[nodiscard]] inline QString shellErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("The operation could not be completed.");
    }
}

} // namespace orvane
