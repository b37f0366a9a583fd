#pragma once

#include "Platform/Json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

class LaunchEnvironment;

// The aggregate shape of a workspace to simulate at scale: how many conversations of which
// kinds, how many messages in all, and observed per-conversation message counts. Only sums and
// values matter; the generator checks the ranges.
struct QAScaleConfiguration {
    qint64 conversationCount = 0;
    // By kind name: "DIRECT_MESSAGE", "GROUP_CHAT", "SPACE" and "UNKNOWN"; other names are kept
    // and count, but match no kind.
    QMap<QString, qint64> conversationKinds;
    qint64 benchmarkMessageCount = 0;
    qint64 largestObservedConversationMessageCount = 0;
    QList<qint64> cachedConversationMessageCountsAscending;
    QList<qint64> sampledConversationMessageCountsAscending;

    // Every member is required, integers must be whole numbers; other members are ignored.
    // Throws JsonError.
    [[nodiscard]] static QAScaleConfiguration fromJson(const JsonReader &reader);
    // Reads and decodes the whole file. Throws std::system_error when it cannot be read, JsonError
    // when it is not a configuration.
    [[nodiscard]] static QAScaleConfiguration load(const QUrl &fileURL);
    // The configuration file named by ORVANE_SCALE_PATH, when that is an absolute path: the
    // environment must not point the QA build at a file relative to wherever it was started.
    [[nodiscard]] static std::optional<QString> environmentPath(const LaunchEnvironment &environment);
};

} // namespace orvane
