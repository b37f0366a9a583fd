#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvane {

// Who reacted to which message, as far as it has been loaded. The model keeps one for its whole
// life and resets it when the account changes or the message cache is cleared; views follow
// `revision`. The epoch tells loads started before a reset from those started after it.
class ReactionDetailsStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QHash<QString, qint64> messageVersions READ messageVersions NOTIFY messageVersionsChanged)

public:
    // Empty, at revision 0, with a new random epoch; loads nothing.
    explicit ReactionDetailsStore(QObject *parent = nullptr);

    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] const QUuid &epoch() const { return m_epoch; }
    // Per message, the invalidations that touched it since the table was last emptied.
    [[nodiscard]] const QHash<QString, qint64> &messageVersions() const { return m_messageVersions; }

    // A table of more ids than this is emptied at the next partial invalidation.
    static constexpr qsizetype kMostMessageVersions = 1000;

    // Forgets everything loaded under a new epoch and tells the views.
    void reset();
    // Forgets what was loaded for one message, or for every message of one conversation; both
    // absent is a reset.
    void invalidate(const std::optional<QString> &messageID, const std::optional<QString> &spaceID);

Q_SIGNALS:
    void revisionChanged();
    void messageVersionsChanged();

private:
    qint64 m_revision = 0;
    QUuid m_epoch;
    QHash<QString, qint64> m_messageVersions;
};

} // namespace orvane
