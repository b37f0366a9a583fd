/*
 * Answers the keychain operations from an ordered map guarded by one mutex. Each backend operation
 * locks, asks takeFailure for a scripted status, and touches the map only when there is none.
 * Either way the outcome passes through record, which logs the call and hands the status back to
 * be returned. The setup and inspection methods take the same lock but bypass both script and log.
 * The private helpers do not lock themselves: the mutex is not recursive and their callers already
 * hold it.
 */
#include "Platform/InMemoryKeychain.h"

namespace orvane {

KeychainCopyResult InMemoryKeychain::copy(const QString &service, const QString &account, bool allowingInteraction) {
    const std::lock_guard lock(m_mutex);
    // The script is consulted before the lookup, so a scripted status wins, and is used up, even
    // when the entry does not exist.
    if (const auto failure = takeFailure(Operation::copy, service))
        return {record(Operation::copy, service, account, allowingInteraction, *failure), std::nullopt};
    const auto entry = m_entries.find({service, account});
    if (entry == m_entries.end())
        return {record(Operation::copy, service, account, allowingInteraction, KeychainStatus::itemNotFound),
                std::nullopt};
    return {record(Operation::copy, service, account, allowingInteraction, KeychainStatus::success), entry->second};
}

std::int32_t InMemoryKeychain::add(const QString &service, const QString &account, const QByteArray &data) {
    const std::lock_guard lock(m_mutex);
    if (const auto failure = takeFailure(Operation::add, service))
        return record(Operation::add, service, account, false, *failure);
    // try_emplace leaves an existing entry's bytes untouched, so a duplicate add changes nothing.
    const bool added = m_entries.try_emplace({service, account}, data).second;
    return record(Operation::add, service, account, false,
                  added ? KeychainStatus::success : KeychainStatus::duplicateItem);
}

std::int32_t InMemoryKeychain::update(const QString &service, const QString &account, const QByteArray &data) {
    const std::lock_guard lock(m_mutex);
    if (const auto failure = takeFailure(Operation::update, service))
        return record(Operation::update, service, account, false, *failure);
    const auto entry = m_entries.find({service, account});
    if (entry == m_entries.end())
        return record(Operation::update, service, account, false, KeychainStatus::itemNotFound);
    entry->second = data;
    return record(Operation::update, service, account, false, KeychainStatus::success);
}

std::int32_t InMemoryKeychain::remove(const QString &service, const QString &account) {
    const std::lock_guard lock(m_mutex);
    if (const auto failure = takeFailure(Operation::remove, service))
        return record(Operation::remove, service, account, false, *failure);
    const bool removed = m_entries.erase({service, account}) > 0;
    return record(Operation::remove, service, account, false,
                  removed ? KeychainStatus::success : KeychainStatus::itemNotFound);
}

void InMemoryKeychain::store(const QString &service, const QString &account, const QByteArray &data) {
    const std::lock_guard lock(m_mutex);
    // Creates or overwrites, unlike add and update, which each refuse one of the two cases.
    m_entries[{service, account}] = data;
}

std::optional<QByteArray> InMemoryKeychain::stored(const QString &service, const QString &account) const {
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find({service, account});
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->second;
}

qsizetype InMemoryKeychain::entryCount() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<qsizetype>(m_entries.size());
}

void InMemoryKeychain::failNext(Operation operation, std::int32_t status, const QString &service, int times) {
    const std::lock_guard lock(m_mutex);
    // A count of 0 must not get in: takeFailure decrements before comparing with 0, so it would go
    // to -1 and keep matching.
    if (times > 0)
        m_failures.append({operation, service, status, times});
}

QList<InMemoryKeychain::Call> InMemoryKeychain::calls() const {
    const std::lock_guard lock(m_mutex);
    // A copy, so the caller's list stays as it is while later calls are logged.
    return m_calls;
}

std::optional<std::int32_t> InMemoryKeychain::takeFailure(Operation operation, const QString &service) {
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if (it->operation != operation || (!it->service.isEmpty() && it->service != service))
            continue;
        // Read before the erase below destroys the element. With times = 2, the first match leaves
        // 1 remaining and the second reaches 0 and removes the script; returning at once means the
        // invalidated iterator is not advanced.
        const std::int32_t status = it->status;
        if (--it->remaining == 0)
            m_failures.erase(it);
        return status;
    }
    return std::nullopt;
}

std::int32_t InMemoryKeychain::record(Operation operation, const QString &service, const QString &account,
                                      bool allowingInteraction, std::int32_t status) {
    m_calls.append({operation, service, account, allowingInteraction, status});
    return status;
}

} // namespace orvane
