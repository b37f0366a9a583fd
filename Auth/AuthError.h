#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <exception>

namespace orvane {

// The error of sign-in, token and session-store operations. Each case has a fixed text that
// the app shows as it stands; none of them carries a token, a client id or a secret.
class AuthError final : public std::exception {
public:
    enum Case {
        configuration,
        noSession,
        authorization,
        credentialStore,
        invalidArchive,
        busy,
        canceled,
        network,
    };

    AuthError(Case value) : m_case(value) {} // NOLINT(google-explicit-constructor): a case is the error

    [[nodiscard]] Case errorCase() const { return m_case; }
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char *what() const noexcept override;

    friend bool operator==(const AuthError &a, const AuthError &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

[[nodiscard]] std::size_t qHash(const AuthError &error, std::size_t seed = 0) noexcept;

} // namespace orvane
