#include "App/AppModel/AppModel.h"

#include "App/AppModel/ObservedEquality.h"

#include <type_traits>
#include <utility>

namespace orvane {

// A hook takes the previous value when it needs it (the account's id, the palette's opening).
template <typename Hook, typename T>
void AppModel::runHook(Hook hook, const T &previous) {
    if constexpr (std::is_invocable_v<Hook, AppModel *, const T &>)
        (this->*hook)(previous);
    else
        (this->*hook)();
}

// Copies the previous value only for a hook that reads it, so editing one message of a long list
// copies nothing.
template <typename Hook, typename T>
void AppModel::editInPlace(T &stored, const std::function<void(T &)> &edit, Hook hook) {
    if constexpr (std::is_invocable_v<Hook, AppModel *, const T &>) {
        const T previous = stored;
        edit(stored);
        (this->*hook)(previous);
    } else {
        edit(stored);
        (this->*hook)();
    }
}

// The writer stores the new value even when it compares equal (an equal text may be spelt with
// other code points), runs the hook on every write, and signals last, only for a change.
#define ORVANE_DEFINE_OBSERVED(name, Name, Type, initial, rule, hook)                                          \
    void AppModel::set##Name(Type value) {                                                                     \
        const bool unchanged = observed::unchanged<observed::Rule::rule>(m_##name, value);                     \
        const Type previous = std::exchange(m_##name, std::move(value));                                       \
        runHook(&AppModel::hook, previous);                                                                    \
        if (!unchanged)                                                                                        \
            Q_EMIT name##Changed();                                                                            \
    }                                                                                                          \
    void AppModel::edit##Name(const std::function<void(Type &)> &edit) {                                       \
        editInPlace(m_##name, edit, &AppModel::hook);                                                          \
        Q_EMIT name##Changed();                                                                                \
    }

ORVANE_APP_MODEL_OBSERVED_STATE(ORVANE_DEFINE_OBSERVED)

#undef ORVANE_DEFINE_OBSERVED

} // namespace orvane
