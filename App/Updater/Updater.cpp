/*
 * Holds the shared updater, created on first use, and judges from the send states whether an
 * install would interrupt one.
 */
#include "App/Updater/Updater.h"

namespace orvane {

Updater &Updater::shared() {
    static Updater updater;
    return updater;
}

bool Updater::sendsAreIdle(bool inFlightSends, const QList<SendIntent> &pendingOperations) {
    if (inFlightSends)
        return false;
    for (const SendIntent &intent : pendingOperations) {
        // States not named here let the loop go on.
        if (intent.state == SendIntent::State::prepared || intent.state == SendIntent::State::uploading ||
            intent.state == SendIntent::State::posting)
            return false;
    }
    return true;
}

} // namespace orvane
