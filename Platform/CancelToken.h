#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace orvane {

// Thrown by an await that was cancelled, and by CancelToken::throwIfCancelled().
class CancellationError : public std::exception {
public:
    [[nodiscard]] const char *what() const noexcept override { return "The operation was cancelled."; }
};

// A shared cancellation flag. Copies share one state; cancelling any copy cancels them all and
// runs the registered callbacks once, on the cancelling thread. A default token is live and
// can be cancelled like any other; pass `CancelToken::none()` where nothing will ever cancel.
class CancelToken final {
public:
    using CallbackId = std::uint64_t;

    CancelToken();

    [[nodiscard]] static CancelToken none();

    [[nodiscard]] bool isCancelled() const;
    void throwIfCancelled() const;
    void cancel() const;

    // Runs `callback` when the token is cancelled, at once when it already is. The id removes
    // the callback again; removing an id that already ran or never existed does nothing.
    CallbackId onCancel(std::function<void()> callback) const;
    void removeOnCancel(CallbackId id) const;

    // A token that is cancelled with this one and can also be cancelled on its own.
    [[nodiscard]] CancelToken child() const;

    friend bool operator==(const CancelToken &a, const CancelToken &b) { return a.m_state == b.m_state; }

private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// Removes an onCancel callback when it goes out of scope, so a finished await never fires late.
class CancelRegistration final {
public:
    CancelRegistration(CancelToken token, std::function<void()> callback);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration &) = delete;
    CancelRegistration &operator=(const CancelRegistration &) = delete;

private:
    CancelToken m_token;
    CancelToken::CallbackId m_id;
};

} // namespace orvane
