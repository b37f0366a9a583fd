/*
 * Opens an encrypted cache in a shared task that starts as soon as the object is constructed, not
 * when somebody first waits. Every call of wait() joins that one task and gets the same shared
 * result, while cancel() and the destructor cancel it for all of them.
 */
#include "App/AppModel/Session/StartCacheRead.h"

namespace orvane {

namespace {

SharedTask<std::shared_ptr<EncryptedRepositoryStartRead>> startReading(StartCacheRead::Target target,
                                                                       EncryptedRepository::Environment environment) {
    return SharedTask<std::shared_ptr<EncryptedRepositoryStartRead>>::start(
        [target = std::move(target), environment = std::move(environment)](
            CancelToken token) -> QCoro::Task<std::shared_ptr<EncryptedRepositoryStartRead>> {
            EncryptedRepositoryStartRead read = co_await EncryptedRepository::openForStart(
                target.accountID, target.directory, target.key, environment, std::move(token));
            co_return std::make_shared<EncryptedRepositoryStartRead>(std::move(read));
        });
}

} // namespace

// m_target is declared before m_read and so is initialised first: it copies the target before the
// second initialiser moves it away. Swapping the two members would leave m_target with moved-from
// strings.
StartCacheRead::StartCacheRead(Target target, EncryptedRepository::Environment environment)
    : m_target(target), m_read(startReading(std::move(target), std::move(environment))) {}

StartCacheRead::~StartCacheRead() {
    cancel();
}

QCoro::Task<std::shared_ptr<EncryptedRepositoryStartRead>> StartCacheRead::wait() const {
    return m_read.wait();
}

void StartCacheRead::cancel() const {
    m_read.cancel();
}

} // namespace orvane
