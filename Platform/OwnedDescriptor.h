#pragma once

#include <unistd.h>

namespace orvane {

// A file descriptor closed when it goes out of scope; negative holds none.
class OwnedDescriptor final {
public:
    explicit OwnedDescriptor(int value) : m_value(value) {}
    ~OwnedDescriptor() {
        if (m_value >= 0)
            ::close(m_value);
    }
    OwnedDescriptor(const OwnedDescriptor &) = delete;
    OwnedDescriptor &operator=(const OwnedDescriptor &) = delete;

    [[nodiscard]] int get() const { return m_value; }

private:
    int m_value;
};

} // namespace orvane
