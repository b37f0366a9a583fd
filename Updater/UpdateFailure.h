#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace orvane {

// A step of an update that failed; `message` is what the user reads after "Update failed: ".
class UpdateFailure : public std::exception {
public:
    explicit UpdateFailure(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

} // namespace orvane
