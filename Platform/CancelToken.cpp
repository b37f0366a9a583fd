#include "Platform/CancelToken.h"

#include <map>
#include <mutex>
#include <vector>

namespace orvane {

struct CancelToken::State {
    std::mutex mutex;
    bool cancelled = false;
    bool cancellable = true;
    CallbackId nextId = 1;
    std::map<CallbackId, std::function<void()>> callbacks;
    // Set on a child: takes the child's callback off its parent.
    std::function<void()> detachFromParent;

    ~State() {
        if (detachFromParent)
            detachFromParent();
    }
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

CancelToken::CancelToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}

CancelToken CancelToken::none() {
    auto state = std::make_shared<State>();
    state->cancellable = false;
    return CancelToken(std::move(state));
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancelToken::throwIfCancelled() const {
    if (isCancelled())
        throw CancellationError();
}

void CancelToken::cancel() const {
    std::map<CallbackId, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled || !m_state->cancellable)
            return;
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    // Outside the lock: a callback may touch this token again.
    for (auto &[id, callback] : callbacks)
        callback();
}

CancelToken::CallbackId CancelToken::onCancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const CallbackId id = m_state->nextId++;
            if (m_state->cancellable)
                m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancelToken::removeOnCancel(CallbackId id) const {
    std::function<void()> removed;
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->callbacks.find(id);
    if (it == m_state->callbacks.end())
        return;
    // Destroyed after the lock is released: the callback's captures may own other tokens.
    removed = std::move(it->second);
    m_state->callbacks.erase(it);
}

CancelToken CancelToken::child() const {
    CancelToken child;
    // The parent holds the child weakly: a long-lived parent must not keep finished children alive.
    std::weak_ptr<State> weakChild = child.m_state;
    const CallbackId id = onCancel([weakChild] {
        if (auto state = weakChild.lock())
            CancelToken(std::move(state)).cancel();
    });
    // Nor collect one callback per child that ever lived.
    std::weak_ptr<State> weakParent = m_state;
    child.m_state->detachFromParent = [weakParent, id] {
        if (auto parent = weakParent.lock())
            CancelToken(std::move(parent)).removeOnCancel(id);
    };
    return child;
}

CancelRegistration::CancelRegistration(CancelToken token, std::function<void()> callback)
    : m_token(std::move(token)), m_id(m_token.onCancel(std::move(callback))) {}

CancelRegistration::~CancelRegistration() {
    m_token.removeOnCancel(m_id);
}

} // namespace orvane
