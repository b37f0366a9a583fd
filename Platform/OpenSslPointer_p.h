#pragma once

#include <memory>

namespace orvane::crypto {

// Owns an OpenSSL object and frees it with the library's own function for its type:
// OpenSslPointer<EVP_PKEY, EVP_PKEY_free>.
template <auto Free>
struct OpenSslDeleter {
    template <typename T>
    void operator()(T *pointer) const { Free(pointer); }
};

template <typename T, auto Free>
using OpenSslPointer = std::unique_ptr<T, OpenSslDeleter<Free>>;

} // namespace orvane::crypto
