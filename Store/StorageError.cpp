/*
 * Builds the log text of a storage error once, in the constructor, so that what() only hands out a
 * pointer into bytes the error owns.
 */
#include "Store/StorageError.h"

namespace orvane {

namespace {

const char *caseName(StorageError::Case errorCase)
{
    switch (errorCase) {
    case StorageError::Case::keychain:
        return "keychain";
    case StorageError::Case::staleAccessGeneration:
        return "staleAccessGeneration";
    case StorageError::Case::unsupportedSchema:
        return "unsupportedSchema";
    case StorageError::Case::capacityExceeded:
        return "capacityExceeded";
    case StorageError::Case::invalidKey:
        return "invalidKey";
    case StorageError::Case::accountMismatch:
        return "accountMismatch";
    case StorageError::Case::expiredLease:
        return "expiredLease";
    case StorageError::Case::immutableIntent:
        return "immutableIntent";
    case StorageError::Case::purged:
        return "purged";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new case lacks a name.
    return "unknown";
}

} // namespace

StorageError::StorageError(Case errorCase, std::int32_t status)
    : m_case(errorCase)
    , m_status(status)
    , m_what(QByteArray("StorageError.") + caseName(errorCase))
{
    if (errorCase == Case::keychain) {
        m_what += '(' + QByteArray::number(status) + ')';
    }
}

} // namespace orvane
