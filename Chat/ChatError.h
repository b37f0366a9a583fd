#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace orvane {

// The one error of every chat operation. The model shows `errorDescription()` to the user and
// decides what to do next by comparing with the cases that carry nothing (`network()`, …).
class ChatError : public std::exception {
public:
    enum class Case { rateLimited, invalidInput, unsupported, server, authentication, permission, missing, network, ambiguous };

    // `retryAfter`: the wait in seconds that the server asked for, when it named one.
    [[nodiscard]] static ChatError rateLimited(std::optional<double> retryAfter = std::nullopt);
    // `text` is a complete sentence telling the user what to correct; it is the description.
    [[nodiscard]] static ChatError invalidInput(QString text);
    [[nodiscard]] static ChatError unsupported(QString text);
    // An HTTP status that no other case covers.
    [[nodiscard]] static ChatError server(qint64 statusCode);
    [[nodiscard]] static ChatError authentication();
    [[nodiscard]] static ChatError permission();
    [[nodiscard]] static ChatError missing();
    [[nodiscard]] static ChatError network();
    [[nodiscard]] static ChatError ambiguous();

    [[nodiscard]] Case errorCase() const { return m_case; }
    // Present only for `rateLimited` with a delay.
    [[nodiscard]] std::optional<double> retryAfter() const { return m_retryAfter; }
    // The text of `invalidInput` and `unsupported`; empty for the other cases.
    [[nodiscard]] const QString &text() const { return m_text; }
    // The status of `server`; 0 for the other cases.
    [[nodiscard]] qint64 statusCode() const { return m_statusCode; }

    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    // Same case and equal payload: delays numerically (NaN equals nothing), texts canonically.
    friend bool operator==(const ChatError &a, const ChatError &b);

private:
    ChatError(Case errorCase, std::optional<double> retryAfter, QString text, qint64 statusCode);

    Case m_case;
    std::optional<double> m_retryAfter;
    QString m_text;
    qint64 m_statusCode = 0;
    QByteArray m_what;
};

} // namespace orvane
