/*
 * Gives relay operations an exception that is told apart by its case, as in error ==
 * RelayClientError::busy(). Each factory builds a complete error for one case, and the text for
 * what() is kept as bytes inside the object. Equality looks at the case alone.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <exception>

namespace orvane {

// The error of every relay client operation. The cases carry nothing; each has a fixed
// description for the user.
class RelayClientError : public std::exception {
public:
    enum class Case {
        invalidConfiguration,
        credentials,
        unavailable,
        rejected,
        invalidResponse,
        ambiguousEnrollment,
        busy,
        stopped,
        cursorRejected,
        notInvited,
    };

    explicit RelayClientError(Case errorCase);

    [[nodiscard]] static RelayClientError invalidConfiguration() { return RelayClientError(Case::invalidConfiguration); }
    [[nodiscard]] static RelayClientError credentials() { return RelayClientError(Case::credentials); }
    [[nodiscard]] static RelayClientError unavailable() { return RelayClientError(Case::unavailable); }
    [[nodiscard]] static RelayClientError rejected() { return RelayClientError(Case::rejected); }
    [[nodiscard]] static RelayClientError invalidResponse() { return RelayClientError(Case::invalidResponse); }
    [[nodiscard]] static RelayClientError ambiguousEnrollment() { return RelayClientError(Case::ambiguousEnrollment); }
    [[nodiscard]] static RelayClientError busy() { return RelayClientError(Case::busy); }
    [[nodiscard]] static RelayClientError stopped() { return RelayClientError(Case::stopped); }
    [[nodiscard]] static RelayClientError cursorRejected() { return RelayClientError(Case::cursorRejected); }
    [[nodiscard]] static RelayClientError notInvited() { return RelayClientError(Case::notInvited); }

    [[nodiscard]] Case errorCase() const { return m_case; }
    [[nodiscard]] QString errorDescription() const;
    // The pointer goes into m_what, so it is valid only while this error object lives and is
    // unchanged; copy the text to keep it longer.
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const RelayClientError &a, const RelayClientError &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
    QByteArray m_what;
};

// Two errors with the same case compare equal, so they must also hash alike for a given seed.
// Anything added to operator== has to be weighed here too.
[[nodiscard]] std::size_t qHash(const RelayClientError &error, std::size_t seed = 0) noexcept;

} // namespace orvane
