/*
 * Puts an asynchronous face on a blocking CacheDatabase: each operation packs its arguments into a
 * job, sends it to one worker and resumes the caller with the result or the exception. The three
 * ways of opening end in the same private constructor, which takes over an already opened database
 * and its executor. As one worker runs the jobs in turn, no job sees another's work half done.
 * Closing and measuring a cache bypass that queue and run on the calling thread.
 */
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// Moves the keychain out of its argument, so call it once per environment. The clock is left
// untouched and the limits are copied.
CacheDatabase::Environment databaseEnvironment(EncryptedRepository::Environment &environment)
{
    return {std::move(environment.keychain), environment.limits};
}

} // namespace

// The database is opened while the delegated constructor's arguments are evaluated, hence on the
// calling thread; if that throws, no repository comes into being. The clock and the keychain are
// separate members, so the order in which the arguments are evaluated does not matter.
EncryptedRepository::EncryptedRepository(QString accountID, const std::optional<QString> &databaseURL,
                                         const std::optional<QByteArray> &key, Environment environment)
    : EncryptedRepository(environment.clock ? *environment.clock : Clock::system(),
                          std::make_shared<CacheDatabase>(std::move(accountID), databaseURL, key,
                                                          databaseEnvironment(environment)),
                          std::make_unique<SerialExecutor>())
{
}

// The lambda holds the shared pointer and a time read here on the calling thread, not `this`, so
// it needs nothing of the repository when it runs. It is noexcept: an exception leaving
// readAheadForSearch would end the process.
EncryptedRepository::EncryptedRepository(Clock &clock, std::shared_ptr<CacheDatabase> database,
                                         std::unique_ptr<SerialExecutor> executor)
    : m_clock(clock)
    , m_database(std::move(database))
    , m_executor(std::move(executor))
{
    // Reading a cold file costs the first search several times its own work: the worker reads
    // ahead as soon as the operations the opening is followed by leave it free.
    m_executor->runWhenIdle([database = m_database, now = now()]() noexcept { database->readAheadForSearch(now); });
}

// The parameters are taken by value because the coroutine is suspended while the worker opens the
// file, and references to a caller's temporaries could dangle by then.
QCoro::Task<std::shared_ptr<EncryptedRepository>> EncryptedRepository::open(QString accountID,
                                                                             std::optional<QString> databaseURL,
                                                                             std::optional<QByteArray> key,
                                                                             Environment environment)
{
    // Resolved before the first suspension and kept as a reference, so the clock must already be
    // one that outlives the repository.
    Clock &clock = environment.clock ? *environment.clock : Clock::system();
    auto executor = std::make_unique<SerialExecutor>();
    // Mutable, since the job moves its captures into the database; it can therefore run just once.
    auto job = [accountID = std::move(accountID), databaseURL = std::move(databaseURL), key = std::move(key),
                databaseEnvironment = databaseEnvironment(environment)]() mutable {
        return std::make_shared<CacheDatabase>(std::move(accountID), databaseURL, key, std::move(databaseEnvironment));
    };
    // A failed opening is rethrown here, before any repository exists. The executor lives in the
    // coroutine frame meanwhile and then moves into the repository, so the worker that opened the
    // database also serves it.
    std::shared_ptr<CacheDatabase> database = co_await executor->run(std::move(job));
    // The constructor is private, which std::make_shared cannot reach, so the object is created
    // with new.
    co_return std::shared_ptr<EncryptedRepository>(
        new EncryptedRepository(clock, std::move(database), std::move(executor)));
}

QCoro::Task<EncryptedRepositoryStartRead> EncryptedRepository::openForStart(QString accountID,
                                                                           std::optional<QString> databaseURL,
                                                                           std::optional<QByteArray> key,
                                                                           Environment environment, CancelToken token)
{
    Clock &clock = environment.clock ? *environment.clock : Clock::system();
    auto executor = std::make_unique<SerialExecutor>();
    // Carries the results from the worker back to the awaiting side, where the repository itself
    // is built.
    struct Read {
        std::shared_ptr<CacheDatabase> database;
        QHash<QString, Timestamp> localReadMarkers;
        QList<Conversation> conversations;
        QList<SendIntent> sendIntents;
    };
    auto job = [accountID = std::move(accountID), databaseURL = std::move(databaseURL), key = std::move(key),
                databaseEnvironment = databaseEnvironment(environment), token = std::move(token)]() mutable {
        Read read;
        read.database =
            std::make_shared<CacheDatabase>(std::move(accountID), databaseURL, key, std::move(databaseEnvironment));
        // Checked once the file is open, so cancelling saves the three reads but not the opening.
        // The exception drops `read` and the database pointer in it.
        token.throwIfCancelled();
        read.localReadMarkers = read.database->localReadMarkers();
        read.conversations = read.database->conversations();
        read.sendIntents = read.database->sendIntents();
        return read;
    };
    Read read = co_await executor->run(std::move(job));
    EncryptedRepositoryStartRead opened;
    // The constructor queues the search read-ahead, so building the repository after the job has
    // finished keeps that work behind the start-up reads.
    opened.repository.reset(new EncryptedRepository(clock, std::move(read.database), std::move(executor)));
    opened.localReadMarkers = std::move(read.localReadMarkers);
    opened.conversations = std::move(read.conversations);
    opened.sendIntents = std::move(read.sendIntents);
    co_return opened;
}

EncryptedRepository::~EncryptedRepository() = default;

// Static and free of any worker: the caller supplies the time and waits for the whole measurement.
std::optional<CacheScaleStatistics> EncryptedRepository::scaleStatistics(const QString &accountID,
                                                                          const std::optional<QString> &directory,
                                                                          const std::optional<QByteArray> &key,
                                                                          Timestamp now,
                                                                          std::shared_ptr<KeychainBackend> keychain)
{
    return CacheDatabase::scaleStatistics(accountID, directory, key, now, std::move(keychain));
}

// Calls the database directly instead of through perform(), so it does not wait behind queued
// jobs; those still waiting then meet a closed connection.
void EncryptedRepository::close() noexcept
{
    m_database->close();
}

// Goes through the queue, unlike close(): operations called earlier finish on the intact files,
// and later ones find the cache gone.
QCoro::Task<void> EncryptedRepository::destroy()
{
    auto job = [](CacheDatabase &database) { database.destroy(); };
    co_await perform(std::move(job));
}

// The number is meant to be held across slower work and handed back, for example to
// validateLease() or storeMessages(), which pass it on to the database unchanged.
QCoro::Task<qint64> EncryptedRepository::accessGeneration(QString spaceID)
{
    auto job = [spaceID](CacheDatabase &database) { return database.accessGeneration(spaceID); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::revokeAccess(QString spaceID)
{
    auto job = [spaceID](CacheDatabase &database) { database.revokeAccess(spaceID); };
    co_await perform(std::move(job));
}

// Uses the caller's `at` rather than the repository's clock, so a lease can date from the moment
// access was confirmed, not from when the job runs.
QCoro::Task<void> EncryptedRepository::validateLease(QString spaceID, std::optional<qint64> generation, Timestamp at)
{
    auto job = [spaceID, generation, at](CacheDatabase &database) {
        database.validateLease(spaceID, generation, at);
    };
    co_await perform(std::move(job));
}

// A single job for all spaces, so no revokeAccess() called meanwhile can fall between reading a
// generation and confirming its lease.
QCoro::Task<QHash<QString, qint64>> EncryptedRepository::captureGenerationsAndValidateLeases(QStringList spaceIDs,
                                                                                            Timestamp at)
{
    auto job = [spaceIDs = std::move(spaceIDs), at](CacheDatabase &database) {
        return database.captureGenerationsAndValidateLeases(spaceIDs, at);
    };
    co_return co_await perform(std::move(job));
}

QCoro::Task<bool> EncryptedRepository::hasValidLease(QString spaceID, Timestamp at)
{
    auto job = [spaceID, at](CacheDatabase &database) { return database.hasValidLease(spaceID, at); };
    co_return co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::forgetConversation(QString spaceID)
{
    auto job = [spaceID](CacheDatabase &database) { database.forgetConversation(spaceID); };
    co_await perform(std::move(job));
}

QCoro::Task<void> EncryptedRepository::purgeMessages()
{
    auto job = [](CacheDatabase &database) { database.purgeMessages(); };
    co_await perform(std::move(job));
}

// The time is captured at the call, not when the job runs: a read called at 12:00:00 that waits
// two seconds in the queue is still evaluated as of 12:00:00.
QCoro::Task<QList<ChatMessage>> EncryptedRepository::messages(QString spaceID, std::optional<QString> threadID)
{
    auto job = [spaceID, threadID, now = now()](CacheDatabase &database) {
        return database.messages(spaceID, threadID, now);
    };
    co_return co_await perform(std::move(job));
}

QCoro::Task<QList<ChatMessage>> EncryptedRepository::remainingMessages(QString spaceID, std::optional<QString> threadID)
{
    // Each call starts with a fresh token, so a cancellation meant for an earlier read cannot fail
    // this one. The job keeps its own copy, because the member is replaced by the next call.
    m_remainingMessagesRead = CancelToken();
    auto job = [spaceID, threadID, token = m_remainingMessagesRead, now = now()](CacheDatabase &database) {
        // Tested on the worker as the job begins. The token is not passed further, so a read that
        // has got past this line runs to its end.
        token.throwIfCancelled();
        return database.messages(spaceID, threadID, now);
    };
    co_return co_await perform(std::move(job));
}

// The whole batch is one job with one time, so its messages are all judged at the same moment and
// no other operation runs between them.
QCoro::Task<void> EncryptedRepository::storeMessages(QList<ChatMessage> messages, QHash<QString, qint64> generations)
{
    auto job = [messages, generations, now = now()](CacheDatabase &database) {
        database.storeMessages(messages, generations, now);
    };
    co_await perform(std::move(job));
}

// Runs after any storeMessages() called before it, so a message is not brought back by an older
// store still in the queue.
QCoro::Task<void> EncryptedRepository::deleteMessage(QString id)
{
    auto job = [id](CacheDatabase &database) { database.deleteMessage(id); };
    co_await perform(std::move(job));
}

} // namespace orvane
