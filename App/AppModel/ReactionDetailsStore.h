#pragma once

#include <QObject>
#include <QUuid>

namespace orvane {

// Who reacted to which message, as far as it has been loaded. The model keeps one for its whole
// life and resets it when the account changes or the message cache is cleared; views follow
// `revision`. The epoch tells loads started before a reset from those started after it.
class ReactionDetailsStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)

public:
    // Empty, at revision 0, with a new random epoch; loads nothing.
    explicit ReactionDetailsStore(QObject *parent = nullptr);

    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] const QUuid &epoch() const { return m_epoch; }

    // Forgets everything loaded under a new epoch and tells the views.
    void reset();

Q_SIGNALS:
    void revisionChanged();

private:
    qint64 m_revision = 0;
    QUuid m_epoch;
};

} // namespace orvane
