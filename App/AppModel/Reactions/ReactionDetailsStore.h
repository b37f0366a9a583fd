#pragma once

#include "Chat/Page.h"
#include "Chat/ReactionParticipant.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Platform/SharedTask.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvane {

// Who reacted to which message, one page at a time, as far as it has been loaded: a page is
// served for 15 seconds, callers asking for a page under way share its load, and invalidations
// drop pages and cancel loads. The model keeps one for its whole life and resets it when the
// account changes or the message cache is cleared. Views build revisionToken() into what they
// show and rebuild on revisionChanged() and messageVersionsChanged(). The epoch tells loads
// started before a reset from those started after it. Main thread only.
class ReactionDetailsStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QHash<QString, qint64> messageVersions READ messageVersions NOTIFY messageVersionsChanged)

public:
    using ParticipantPage = Page<ReactionParticipant>;
    // Loads one page; sees the store's cancellation of the load through its token.
    using Loader = std::function<QCoro::Task<ParticipantPage>(CancelToken)>;

    // One page: an absent cursor (the first page) differs from every text, the empty one included.
    struct Key {
        QString messageID;
        QString emoji;
        std::optional<QString> cursor;
        friend bool operator==(const Key &, const Key &) = default;
    };

    static constexpr double kFreshSeconds = 15;
    static constexpr qsizetype kMostLoads = 8;
    static constexpr qsizetype kMostPages = 100;
    // A table of more ids than this is emptied at the next partial invalidation.
    static constexpr qsizetype kMostMessageVersions = 1000;

    // Empty, at revision 0, with a new random epoch; pages age on `clock`.
    explicit ReactionDetailsStore(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~ReactionDetailsStore() override;

    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] const QUuid &epoch() const { return m_epoch; }
    // Per message, the invalidations that touched it since the table was last emptied.
    [[nodiscard]] const QHash<QString, qint64> &messageVersions() const { return m_messageVersions; }

    // The page of `key`: a fresh stored one at once, else the load under way for it, else a new
    // load through `load`. Throws the loader's error; ChatError::unsupported while kMostLoads
    // other loads run; CancellationError when an invalidation or reset overtook the load.
    // Cancelling the caller does not stop a load: other callers may want its page.
    QCoro::Task<ParticipantPage> page(QString messageID, QString emoji, std::optional<QString> cursor, Loader load);
    // Forgets everything loaded under a new epoch, cancels every load and tells the views.
    void reset();
    // Forgets what was loaded for one message, or for every message of one conversation, cancels
    // their loads and counts a new version for each message touched; both absent is a reset.
    void invalidate(const std::optional<QString> &messageID, const std::optional<QString> &spaceID);
    // Drops the pages and loads held for the conversation's messages, counting a new version only
    // for the messages that had some: a view of a message with nothing held is not rebuilt, so a
    // view whose load found the conversation's access lapsed is not sent to load again.
    void dropHeldPages(const QString &spaceID);
    // "revision:version" of the message, e.g. "3:0"; changes with every invalidation that touches
    // the message and with every reset.
    [[nodiscard]] QString revisionToken(const QString &messageID) const;

Q_SIGNALS:
    void revisionChanged();
    void messageVersionsChanged();

private:
    struct Entry {
        ParticipantPage page;
        double expires = 0;
        QUuid ticket;
    };
    struct Pending {
        QUuid id;
        SharedTask<ParticipantPage> task;
    };

    // Whether the key still waits for the load `id`, or holds the page it stored.
    [[nodiscard]] bool keyHoldsLoad(const Key &key, const QUuid &id) const;
    // Removes the pages and loads of the messages `matches` accepts and counts a new version for
    // them and for the ids in `alsoAffected`.
    void invalidateMatching(const std::function<bool(const QString &)> &matches, QSet<QString> alsoAffected);
    void raiseRevision();

    Clock &m_clock;
    qint64 m_revision = 0;
    QUuid m_epoch;
    QHash<QString, qint64> m_messageVersions;
    QHash<Key, Entry> m_entries;
    QHash<Key, Pending> m_pending;
};

[[nodiscard]] size_t qHash(const ReactionDetailsStore::Key &key, size_t seed = 0);

} // namespace orvane
