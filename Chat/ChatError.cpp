/*
 * Builds chat errors through one named factory per case, words them for the user and compares
 * them. The factories are the way in, as the constructor is private, and each fills just the
 * payload its case uses. The description is worked out from the case and payload, and its UTF-8
 * form is stored during construction.
 */
#include "Chat/ChatError.h"

#include "Platform/Text.h"

namespace orvane {

// m_what is declared last, so it is initialised last. errorDescription() reads m_case, m_text and
// m_statusCode, which must already be set. Keeping the bytes in a member lets what() return a
// pointer that lasts as long as the error does.
ChatError::ChatError(Case errorCase, std::optional<double> retryAfter, QString text, qint64 statusCode)
    : m_case(errorCase), m_retryAfter(retryAfter), m_text(std::move(text)), m_statusCode(statusCode),
      m_what(errorDescription().toUtf8()) {}

ChatError ChatError::rateLimited(std::optional<double> retryAfter) { return {Case::rateLimited, retryAfter, {}, 0}; }
ChatError ChatError::invalidInput(QString text) { return {Case::invalidInput, std::nullopt, std::move(text), 0}; }
ChatError ChatError::unsupported(QString text) { return {Case::unsupported, std::nullopt, std::move(text), 0}; }
ChatError ChatError::server(qint64 statusCode) { return {Case::server, std::nullopt, {}, statusCode}; }
ChatError ChatError::authentication() { return {Case::authentication, std::nullopt, {}, 0}; }
ChatError ChatError::permission() { return {Case::permission, std::nullopt, {}, 0}; }
ChatError ChatError::missing() { return {Case::missing, std::nullopt, {}, 0}; }
ChatError ChatError::network() { return {Case::network, std::nullopt, {}, 0}; }
ChatError ChatError::ambiguous() { return {Case::ambiguous, std::nullopt, {}, 0}; }

QString ChatError::errorDescription() const {
    switch (m_case) {
    case Case::rateLimited:
        return QStringLiteral("Google is limiting requests. Wait a moment, then try again.");
    case Case::invalidInput:
    // These two cases have no wording of their own and show the caller's text unchanged.
    case Case::unsupported:
        return m_text;
    case Case::server:
        return QStringLiteral("Google returned an error (%1). Try again shortly.").arg(m_statusCode);
    case Case::authentication:
        return QStringLiteral("Your Google session needs attention. Sign in again to reconnect.");
    case Case::permission:
        return QStringLiteral("Google denied access. Your Workspace administrator may need to approve this capability.");
    case Case::missing:
        return QStringLiteral("This conversation or message is no longer available.");
    case Case::network:
        return QStringLiteral("Google could not be reached. Your draft is saved on this computer.");
    case Case::ambiguous:
        return QStringLiteral("Google may have accepted this operation. Review its status before retrying.");
    }
    // The switch has no default, which lets the compiler warn when a new case lacks a description.
    Q_UNREACHABLE();
    return {};
}

bool operator==(const ChatError &a, const ChatError &b) {
    if (a.m_case != b.m_case)
        return false;
    switch (a.m_case) {
    case ChatError::Case::rateLimited:
        // A delay on one side only makes the errors unequal, so rateLimited() does not match
        // rateLimited(5).
        if (a.m_retryAfter.has_value() != b.m_retryAfter.has_value())
            return false;
        return !a.m_retryAfter || *a.m_retryAfter == *b.m_retryAfter;
    case ChatError::Case::invalidInput:
    case ChatError::Case::unsupported:
        return text::canonicallyEqual(a.m_text, b.m_text);
    case ChatError::Case::server:
        return a.m_statusCode == b.m_statusCode;
    // The remaining cases carry no payload, so the same case is enough. A new case with a payload
    // needs its own branch above.
    default:
        return true;
    }
}

} // namespace orvane
