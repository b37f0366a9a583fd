/*
 * Answers page() from three places in turn: a stored page that has not expired, the load already
 * running for the same key, or a new load. Every wait may outlive the state it began under, so
 * page() notes the epoch before suspending and each load carries a random id. After resuming, a
 * caller compares both with the tables. reset() replaces the epoch, while the partial
 * invalidations only take keys out, so the id check is what catches those.
 */
#include "App/AppModel/Reactions/ReactionDetailsStore.h"

#include "Chat/ChatError.h"
#include "Platform/Clock.h"

#include <QPointer>

namespace orvane {

namespace {

// "/messages/" keeps a conversation from matching another whose id merely starts the same.
QString messagesPrefixOf(const QString &spaceID) { return spaceID + QStringLiteral("/messages/"); }

} // namespace

// Hashing has_value() as well keeps an absent cursor and an empty one apart before operator== has
// to. Every field that equality compares must go in consistently, or equal keys would miss each
// other.
size_t qHash(const ReactionDetailsStore::Key &key, size_t seed) {
    seed = qHashMulti(seed, key.messageID, key.emoji, key.cursor.has_value());
    return key.cursor ? qHashMulti(seed, *key.cursor) : seed;
}

ReactionDetailsStore::ReactionDetailsStore(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_epoch(QUuid::createUuid()) {}

ReactionDetailsStore::~ReactionDetailsStore() {
    for (const Pending &pending : std::as_const(m_pending))
        pending.task.cancel();
}

QCoro::Task<ReactionDetailsStore::ParticipantPage>
ReactionDetailsStore::page(QString messageID, QString emoji, std::optional<QString> cursor, Loader load) {
    const Key key{std::move(messageID), std::move(emoji), std::move(cursor)};
    const QUuid epoch = m_epoch;
    const QPointer<ReactionDetailsStore> self(this);

    // An expired entry is passed over and left until a new page or an emptying replaces it.
    if (const auto stored = m_entries.constFind(key);
        stored != m_entries.cend() && stored->expires > m_clock.monotonicNow())
        co_return ParticipantPage(stored->page);

    // Copied out of the table, because the entry may be removed while this caller waits. The
    // starter may resume before or after this caller, so the check below accepts the load as
    // either still pending or already stored.
    if (const auto running = m_pending.constFind(key); running != m_pending.cend()) {
        const Pending joined = *running;
        ParticipantPage page = co_await joined.task.wait();
        if (!self || self->m_epoch != epoch || !self->keyHoldsLoad(key, joined.id))
            throw CancellationError();
        co_return page;
    }

    // Tested only after the two lookups, so stored pages and joined loads are still served when
    // eight loads run; only a ninth key is refused.
    if (m_pending.size() >= kMostLoads)
        throw ChatError::unsupported(QStringLiteral("Reaction details are busy. Try again in a moment."));

    // The epoch cannot tell two loads of one key apart when a partial invalidation came between
    // them; this id can.
    const QUuid id = QUuid::createUuid();
    const SharedTask<ParticipantPage> task = SharedTask<ParticipantPage>::start(
        [load = std::move(load)](CancelToken token) -> QCoro::Task<ParticipantPage> {
            token.throwIfCancelled();
            co_return co_await load(token);
        });
    // This coroutine does not suspend between the lookup and this insert, so a second caller for
    // the key finds the load and joins it.
    m_pending.insert(key, Pending{id, task});

    std::optional<ParticipantPage> page;
    // Held back so that the key leaves m_pending on failure too; otherwise later callers would
    // join a load that has already failed.
    std::exception_ptr failure;
    try {
        page = co_await task.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // value() yields a null id for a missing key, which never equals a created one. An overtaken
    // load therefore leaves a newer load's entry in place.
    const bool current = self && self->m_epoch == epoch && self->m_pending.value(key).id == id;
    if (current)
        self->m_pending.remove(key);
    if (failure)
        std::rethrow_exception(failure);
    if (!current)
        throw CancellationError();
    if (self->m_entries.size() >= kMostPages)
        self->m_entries.clear();
    // Freshness counts from arrival, not from the request: a page arriving at 100 expires at 115
    // and is no longer served at exactly 115.
    self->m_entries.insert(key, Entry{*page, self->m_clock.monotonicNow() + kFreshSeconds, id});
    co_return ParticipantPage(*page);
}

bool ReactionDetailsStore::keyHoldsLoad(const Key &key, const QUuid &id) const {
    if (const auto running = m_pending.constFind(key); running != m_pending.cend() && running->id == id)
        return true;
    const auto stored = m_entries.constFind(key);
    return stored != m_entries.cend() && stored->ticket == id;
}

void ReactionDetailsStore::reset() {
    // The revision rises even when no versions were counted, so a token "3:2" becomes "4:0" and
    // cannot be mistaken for the earlier one.
    m_epoch = QUuid::createUuid();
    const QHash<Key, Pending> cancelled = std::exchange(m_pending, {});
    for (const Pending &pending : cancelled)
        pending.task.cancel();
    m_entries.clear();
    if (!m_messageVersions.isEmpty()) {
        m_messageVersions.clear();
        Q_EMIT messageVersionsChanged();
    }
    raiseRevision();
}

void ReactionDetailsStore::invalidate(const std::optional<QString> &messageID, const std::optional<QString> &spaceID) {
    if (!messageID && !spaceID) {
        reset();
        return;
    }
    const QString messagesPrefix = spaceID ? messagesPrefixOf(*spaceID) : QString();
    // Ids with a counted version join in even if nothing is held for them now. As a set, it counts
    // a message once however many tables name it.
    QSet<QString> alsoAffected;
    if (spaceID) {
        for (auto it = m_messageVersions.cbegin(); it != m_messageVersions.cend(); ++it) {
            if (it.key().startsWith(messagesPrefix))
                alsoAffected.insert(it.key());
        }
    }
    if (messageID)
        alsoAffected.insert(*messageID);
    invalidateMatching(
        [&](const QString &id) { return (messageID && id == *messageID) || (spaceID && id.startsWith(messagesPrefix)); },
        std::move(alsoAffected));
}

void ReactionDetailsStore::dropHeldPages(const QString &spaceID) {
    const QString messagesPrefix = messagesPrefixOf(spaceID);
    invalidateMatching([&](const QString &id) { return id.startsWith(messagesPrefix); }, {});
}

void ReactionDetailsStore::invalidateMatching(const std::function<bool(const QString &)> &matches,
                                              QSet<QString> alsoAffected) {
    QSet<QString> affected = std::move(alsoAffected);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (matches(it.key().messageID))
            affected.insert(it.key().messageID);
    }
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (matches(it.key().messageID))
            affected.insert(it.key().messageID);
    }

    // Emptying restarts the versions at 0, so the revision must rise with it: a message at "3:1"
    // that is counted again below becomes "4:1", not "3:1" once more.
    if (m_messageVersions.size() > kMostMessageVersions) {
        m_messageVersions.clear();
        raiseRevision();
    }
    for (const QString &id : std::as_const(affected))
        ++m_messageVersions[id];

    m_entries.removeIf([&](QHash<Key, Entry>::iterator entry) { return matches(entry.key().messageID); });
    QList<Pending> cancelled;
    m_pending.removeIf([&](QHash<Key, Pending>::iterator pending) {
        if (!matches(pending.key().messageID))
            return false;
        cancelled.append(pending.value());
        return true;
    });
    // Sent after the tables are stripped, so a slot that asks for a page at once starts a new load
    // instead of getting the dropped one.
    if (!affected.isEmpty())
        Q_EMIT messageVersionsChanged();
    // Last: a cancelled load's callers resume later, from the event loop, and find their key gone.
    for (const Pending &pending : std::as_const(cancelled))
        pending.task.cancel();
}

QString ReactionDetailsStore::revisionToken(const QString &messageID) const {
    return QString::number(m_revision) + u':' + QString::number(m_messageVersions.value(messageID));
}

void ReactionDetailsStore::raiseRevision() {
    ++m_revision;
    Q_EMIT revisionChanged();
}

} // namespace orvane
