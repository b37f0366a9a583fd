#include "App/AppModel/Reactions/ReactionDetailsStore.h"

namespace orvane {

ReactionDetailsStore::ReactionDetailsStore(QObject *parent) : QObject(parent), m_epoch(QUuid::createUuid()) {}

void ReactionDetailsStore::reset() {
    m_epoch = QUuid::createUuid();
    if (!m_messageVersions.isEmpty()) {
        m_messageVersions.clear();
        Q_EMIT messageVersionsChanged();
    }
    ++m_revision;
    Q_EMIT revisionChanged();
}

void ReactionDetailsStore::invalidate(const std::optional<QString> &messageID, const std::optional<QString> &spaceID) {
    if (!messageID && !spaceID) {
        reset();
        return;
    }
    // "/messages/" keeps a conversation from matching another whose id merely starts the same.
    const QString messagesPrefix = spaceID ? *spaceID + QStringLiteral("/messages/") : QString();
    QStringList affected;
    if (spaceID) {
        for (auto it = m_messageVersions.cbegin(); it != m_messageVersions.cend(); ++it) {
            if (it.key().startsWith(messagesPrefix))
                affected.append(it.key());
        }
    }
    if (messageID && !affected.contains(*messageID))
        affected.append(*messageID);
    if (m_messageVersions.size() > kMostMessageVersions) {
        m_messageVersions.clear();
        ++m_revision;
        Q_EMIT revisionChanged();
    }
    for (const QString &id : std::as_const(affected))
        ++m_messageVersions[id];
    Q_EMIT messageVersionsChanged();
}

} // namespace orvane
