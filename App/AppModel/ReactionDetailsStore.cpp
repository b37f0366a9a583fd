/*
 * Marks each reset with a new random epoch and a higher revision, then signals it.
 */
#include "App/AppModel/ReactionDetailsStore.h"

namespace orvane {

ReactionDetailsStore::ReactionDetailsStore(QObject *parent) : QObject(parent), m_epoch(QUuid::createUuid()) {}

void ReactionDetailsStore::reset() {
    m_epoch = QUuid::createUuid();
    ++m_revision;
    Q_EMIT revisionChanged();
}

} // namespace orvane
