/*
 * Gives each kind of OAuth failure a fixed English sentence and builds the text of what() from it.
 */
#include "Auth/OAuthError.h"

namespace orvane {

namespace {

const char *summaryOf(OAuthError::Kind kind) {
    switch (kind) {
    case OAuthError::transport:
        return "The token endpoint could not be reached.";
    case OAuthError::serverStatus:
        return "The token endpoint answered with an unexpected status.";
    case OAuthError::unreadableResponse:
        return "The token endpoint's answer could not be read.";
    case OAuthError::oauthResponse:
        return "The authorization server refused the request.";
    case OAuthError::noRefreshToken:
        return "No refresh token is available.";
    case OAuthError::invalidRedirect:
        return "The authorization redirect was not valid.";
    case OAuthError::invalidIdToken:
        return "The ID token was not valid.";
    case OAuthError::flowCanceled:
        return "The authorization flow was canceled.";
    }
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new kind lacks a sentence.
    return "";
}

} // namespace

OAuthError::OAuthError(Kind kind, QString code, std::optional<QString> description)
    : m_kind(kind), m_code(std::move(code)), m_description(std::move(description)) {
    // The text is built once and kept as a member, because what() returns a pointer into it. A
    // code of "invalid_grant" is added in parentheses after the sentence; the description is left
    // out, as it is free text from the server.
    m_what = summaryOf(kind);
    if (!m_code.isEmpty())
        m_what += " (" + m_code.toUtf8() + ")";
}

bool OAuthError::isTransportFailure() const {
    return m_kind == transport || m_kind == serverStatus || m_kind == unreadableResponse;
}

} // namespace orvane
