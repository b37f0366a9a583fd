/*
 * Picks a time that stays the same from run to run while the generator's inputs stay the same, by
 * remembering it in a small JSON file. The inputs are hashed, and the stored time is reused when
 * its hash matches and it is recent enough; otherwise the given time is stored and returned.
 * Failing to read or write the file costs only the reuse.
 */
#include "Demo/QAScaleAnchor.h"

#include "Platform/Crypto.h"
#include "Platform/Json.h"
#include "Platform/Logging.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>

#include <optional>

namespace orvane {

namespace {

QJsonArray integerArray(const QList<qint64> &values) {
    QJsonArray array;
    for (const qint64 value : values)
        array.append(value);
    return array;
}

// Every input of the generator but the time.
QString fingerprint(const QAScaleConfiguration &configuration, qint64 messageLimit) {
    // QJsonObject keeps its keys sorted, so the order in which kinds are visited does not affect
    // the hash. The count lists are arrays, where order does matter.
    QJsonObject kinds;
    for (auto kind = configuration.conversationKinds.cbegin(); kind != configuration.conversationKinds.cend(); ++kind)
        kinds.insert(kind.key(), kind.value());
    const QJsonObject inputs{
        {QStringLiteral("conversationCount"), configuration.conversationCount},
        {QStringLiteral("conversationKinds"), kinds},
        {QStringLiteral("benchmarkMessageCount"), configuration.benchmarkMessageCount},
        {QStringLiteral("largestObservedConversationMessageCount"), configuration.largestObservedConversationMessageCount},
        {QStringLiteral("cachedConversationMessageCountsAscending"),
         integerArray(configuration.cachedConversationMessageCountsAscending)},
        {QStringLiteral("sampledConversationMessageCountsAscending"),
         integerArray(configuration.sampledConversationMessageCountsAscending)},
        {QStringLiteral("messageLimit"), messageLimit},
    };
    return crypto::sha256Hex(canonicalJson(inputs));
}

// An absent, unreadable or malformed record, or one made for other inputs, gives no time, just as
// on a first run.
std::optional<Timestamp> storedTime(const QString &path, const QString &expected) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const JsonReader record = JsonReader::parse(file.readAll());
        if (record.string(QStringLiteral("fingerprint")) != expected)
            return std::nullopt;
        return record.timestamp(QStringLiteral("now"));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

void record(const QString &directory, const QString &path, const QString &print, Timestamp now) {
    try {
        Paths::makePrivateDirectory(directory);
    } catch (const PathError &error) {
        qCWarning(lcGeneral) << "QA scale time not kept:" << error.what();
        // Only logged, because the caller already has a usable time.
        return;
    }
    // QSaveFile replaces the old record only at commit, so an interrupted write leaves the
    // previous one whole. The permissions are narrowed before any content is written.
    QSaveFile file(path);
    const QJsonObject value{{QStringLiteral("fingerprint"), print}, {QStringLiteral("now"), toJson(now)}};
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(canonicalJson(value)) < 0 || !file.commit())
        qCWarning(lcGeneral) << "QA scale time not kept:" << file.errorString();
}

} // namespace

QString QAScaleAnchor::filePath(const QString &directory) {
    return QDir(directory).filePath(QStringLiteral("qa-scale-time.json"));
}

Timestamp QAScaleAnchor::resolve(const QString &directory, const QAScaleConfiguration &configuration,
                                 qint64 messageLimit, Timestamp now) {
    const QString path = filePath(directory);
    const QString print = fingerprint(configuration, messageLimit);
    const std::optional<Timestamp> stored = storedTime(path, print);
    // A stored time later than now is refused, as when the clock was set back from 12:00 to 11:00.
    // Reuse does not rewrite the record, so its age counts from when it was first stored; exactly
    // maximumAge still passes.
    if (stored && *stored <= now && now.secondsSince(*stored) <= maximumAge)
        return *stored;
    record(directory, path, print, now);
    return now;
}

} // namespace orvane
