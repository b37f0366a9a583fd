#pragma once

#include "support/AsyncTestHelpers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvane::authtest {

// An unsigned JSON Web Token carrying `claims`.
[[nodiscard]] QString jwt(const QJsonObject &claims);

// What a browser got from the loopback listener; status 0 when it could not connect.
struct BrowserPage {
    int status = 0;
    QByteArray body;
};
// GETs `url` the way a browser would, over plain loopback HTTP.
[[nodiscard]] QCoro::Task<BrowserPage> browse(QUrl url);
// A raw request to the listener at `url`'s host and port; the whole answer, as sent.
[[nodiscard]] QCoro::Task<QByteArray> sendRaw(QUrl url, QByteArray request);

// A task started now and looked at later: whether it has finished, and its outcome.
template<class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task) : m_outcome(std::make_shared<detail::TaskOutcome<T>>()) {
        detail::settle(std::move(task), m_outcome);
    }

    [[nodiscard]] bool done() const { return m_outcome->done; }
    // Waits for the end; returns the value or rethrows the error.
    T result() {
        if (!waitUntil([outcome = m_outcome] { return outcome->done; }))
            throw TestWaitTimeout();
        if (m_outcome->error)
            std::rethrow_exception(m_outcome->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_outcome->value);
    }
    // Waits for the end and returns the error of type `Error`; fails the test otherwise.
    template<class Error>
    std::optional<Error> error() {
        try {
            result();
        } catch (const Error &error) {
            return error;
        }
        ADD_FAILURE() << "The task did not fail as expected.";
        return std::nullopt;
    }

private:
    std::shared_ptr<detail::TaskOutcome<T>> m_outcome;
};

} // namespace orvane::authtest
