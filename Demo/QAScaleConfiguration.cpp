/*
 * Turns a JSON file into the plain numbers a scale fixture is built from. An environment variable
 * may name the file, load reads it whole, and fromJson picks out the members. Decoding checks
 * types only: a negative count gets through here and is turned down when the fixture is generated.
 */
#include "Demo/QAScaleConfiguration.h"

#include "Platform/LaunchEnvironment.h"
#include "Platform/PosixIo.h"

#include <QFile>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// Stops at the first element that is not an integer and puts its index in the error's path, so a
// bad third element is reported as the key followed by [2]. The array's order is kept, not
// checked.
QList<qint64> integers(const JsonReader &reader, const QString &key) {
    const QJsonArray array = reader.array(key);
    QList<qint64> values;
    values.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::optional<qint64> value = jsonInteger(array.at(i));
        if (!value)
            throw JsonError(reader.pathOf(key) + QStringLiteral("[%1]").arg(i), QStringLiteral("expected an integer"));
        values.append(*value);
    }
    return values;
}

QByteArray readWholeFile(const QString &path) {
    const int descriptor = posix::openForReading(path, "Could not open the QA scale configuration");
    QByteArray data;
    char buffer[65536];
    try {
        // A count of 0 ends the loop; a short read just means another round.
        while (const std::size_t count =
                   posix::readSome(descriptor, buffer, sizeof buffer, "Could not read the QA scale configuration"))
            data.append(buffer, qsizetype(count));
    } catch (...) {
        ::close(descriptor);
        // The descriptor is a plain number that no object owns, so it is closed before the
        // exception goes on.
        throw;
    }
    ::close(descriptor);
    return data;
}

} // namespace

QAScaleConfiguration QAScaleConfiguration::fromJson(const JsonReader &reader) {
    QAScaleConfiguration configuration;
    configuration.conversationCount = reader.integer(QStringLiteral("conversationCount"));
    const JsonReader kinds = reader.reader(QStringLiteral("conversationKinds"));
    for (const QString &kind : kinds.object().keys())
        configuration.conversationKinds.insert(kind, kinds.integer(kind));
    configuration.benchmarkMessageCount = reader.integer(QStringLiteral("benchmarkMessageCount"));
    configuration.largestObservedConversationMessageCount =
        reader.integer(QStringLiteral("largestObservedConversationMessageCount"));
    configuration.cachedConversationMessageCountsAscending =
        integers(reader, QStringLiteral("cachedConversationMessageCountsAscending"));
    configuration.sampledConversationMessageCountsAscending =
        integers(reader, QStringLiteral("sampledConversationMessageCountsAscending"));
    return configuration;
}

QAScaleConfiguration QAScaleConfiguration::load(const QUrl &fileURL) {
    // Checked first because toLocalFile gives an empty string for other URLs, which would surface
    // as a misleading open error.
    if (!fileURL.isLocalFile())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "The QA scale configuration is not a local file");
    return fromJson(JsonReader::parse(readWholeFile(fileURL.toLocalFile())));
}

std::optional<QString> QAScaleConfiguration::environmentPath(const LaunchEnvironment &environment) {
    const std::optional<QString> path = environment.environmentValue(QStringLiteral("ORVANE_SCALE_PATH"));
    // A relative value such as scale.json counts as not set, without an error.
    if (!path || !path->startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

} // namespace orvane
