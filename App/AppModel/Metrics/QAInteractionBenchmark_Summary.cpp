/*
 * Turns the collected durations into a pass or fail summary, converts that to and from JSON, and
 * stores it where the environment asks. summarize() works out the figures per action and passes
 * the result to writeSummary(), which encodes it and replaces the target file in one step.
 * failure() builds the summary for a run that ended before measuring; its caller writes it.
 * decoded() reads the same format back and is strict about the types of the fields it needs.
 */
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Metric's default values repeat these two numbers, and failure() reports those defaults, so both
// places have to change together.
constexpr double kThresholdMS = 100.0;
constexpr double kTargetMS = 50.0;

// Halves away from zero, as std::round does.
double roundedToHundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

QByteArray number(double value) {
    // Writes the fewest digits that read back as the same double, so decoding an encoded summary
    // loses nothing: 50.0 becomes 50 and 12.34 stays 12.34.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray string(const QString &text) {
    // A one-element array gives the JSON string with the escaping the reader expects.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Strips the array's brackets and keeps the quotes: ["a"] becomes "a".
    return array.mid(1, array.size() - 2);
}

const char *boolean(bool value) {
    return value ? "true" : "false";
}

// Makes the missing folders of `folder`, each 0700.
void makeFolders(const QString &folder) {
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        // Builds the path up from the root: /a/b/c tries /a, then /a/b, then /a/b/c. For a folder
        // that exists mkdir fails and its mode stays as it was. Errors are not reported here; if
        // the folder is still missing, creating the file in it fails later.
        path += u'/' + part;
        ::mkdir(QFile::encodeName(path).constData(), 0700);
    }
}

// write() may take only part of the bytes, so the loop goes on from where it stopped. A signal
// that interrupts it leads to another try, while any other error, or a write of nothing, gives up.
bool writeAll(int descriptor, const QByteArray &bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

// The one metric carries the step's name, 0 samples and the default limits, so a reader finds the
// reason where the results would be.
QAInteractionBenchmark::Summary QAInteractionBenchmark::Summary::failure(const QString &name) {
    Summary summary;
    summary.passed = false;
    Metric metric;
    metric.name = name;
    summary.metrics.append(metric);
    return summary;
}

// Put together by hand because QJsonObject sorts its keys, which would lose the order wanted here.
// A new field has to be added to decoded() too, or it is lost on reading.
QByteArray QAInteractionBenchmark::Summary::encoded() const {
    QByteArray json = "{\"boundary\":" + string(boundary) + ",\"repetitions\":" + QByteArray::number(repetitions)
        + ",\"passed\":" + boolean(passed) + ",\"metrics\":[";
    for (qsizetype i = 0; i < metrics.size(); ++i) {
        const Metric &metric = metrics.at(i);
        json += (i > 0 ? "," : "") + QByteArray("{\"name\":") + string(metric.name)
            + ",\"samples\":" + QByteArray::number(metric.samples) + ",\"medianMS\":" + number(metric.medianMS)
            + ",\"p95MS\":" + number(metric.p95MS) + ",\"maximumMS\":" + number(metric.maximumMS)
            + ",\"thresholdMS\":" + number(metric.thresholdMS) + ",\"targetMS\":" + number(metric.targetMS)
            + ",\"targetMet\":" + boolean(metric.targetMet) + ",\"passed\":" + boolean(metric.passed) + "}";
    }
    return json + "]}";
}

std::optional<QAInteractionBenchmark::Summary> QAInteractionBenchmark::Summary::decoded(const QByteArray &json) {
    // Text that does not parse gives a null document, which is not an object either, so both cases
    // end here.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!root.value("boundary").isString() || !root.value("repetitions").isDouble() || !root.value("passed").isBool()
        || !root.value("metrics").isArray())
        return std::nullopt;
    Summary summary;
    summary.boundary = root.value("boundary").toString();
    summary.repetitions = root.value("repetitions").toInteger();
    summary.passed = root.value("passed").toBool();
    for (const QJsonValue &value : root.value("metrics").toArray()) {
        // An entry that is not an object becomes an empty one and then fails the key checks. One
        // bad metric rejects the whole summary.
        const QJsonObject object = value.toObject();
        for (const char *key : {"medianMS", "p95MS", "maximumMS", "thresholdMS", "targetMS", "samples"})
            if (!object.value(key).isDouble())
                return std::nullopt;
        if (!object.value("name").isString() || !object.value("targetMet").isBool() || !object.value("passed").isBool())
            return std::nullopt;
        // Positional: the values have to follow the order in which Metric declares its fields.
        summary.metrics.append(Metric{object.value("name").toString(), object.value("samples").toInteger(),
                                      object.value("medianMS").toDouble(), object.value("p95MS").toDouble(),
                                      object.value("maximumMS").toDouble(), object.value("thresholdMS").toDouble(),
                                      object.value("targetMS").toDouble(), object.value("targetMet").toBool(),
                                      object.value("passed").toBool()});
    }
    return summary;
}

QAInteractionBenchmark::Summary QAInteractionBenchmark::summarize(const Samples &samples, qint64 repetitions,
                                                                  const LaunchEnvironment &launch) {
    Summary summary;
    summary.repetitions = repetitions;
    // Stays true for an empty map, so a summary without any names would count as passed; run()
    // avoids that by entering its names first.
    bool allPassed = true;
    // The map keeps its names in ascending order.
    for (const auto &[name, durations] : samples) {
        Summary::Metric metric;
        metric.name = name;
        metric.samples = durations.size();
        metric.thresholdMS = kThresholdMS;
        metric.targetMS = kTargetMS;
        double p95 = 0.0;
        // Without samples the figures stay 0, and the action can pass only if 0 repetitions were
        // asked for.
        if (!durations.isEmpty()) {
            QList<double> sorted = durations;
            std::sort(sorted.begin(), sorted.end());
            const qsizetype count = sorted.size();
            // Keeps the index within the list, whatever the rounding of the rank gives.
            const auto clamped = [count](double index) {
                return std::clamp(qsizetype(index), qsizetype(0), count - 1);
            };
            // Nearest rank, so the result is always a measured value. For 20 samples, ceil(10) - 1
            // is index 9, the lower of the two middle ones, and ceil(19) - 1 below is index 18,
            // the second largest. One slow sample out of 20 therefore shows in the maximum but not
            // in the 95th percentile.
            const double median = sorted.at(clamped(std::ceil(double(count) / 2.0) - 1.0));
            p95 = sorted.at(clamped(std::ceil(double(count) * 0.95) - 1.0));
            metric.medianMS = roundedToHundredths(median);
            metric.p95MS = roundedToHundredths(p95);
            metric.maximumMS = roundedToHundredths(sorted.last());
        }
        // A phase that stopped early, say after 12 of 20, neither passes nor meets the target,
        // however fast its samples were.
        const bool complete = metric.samples == repetitions;
        // Compared before rounding: 50.004 is reported as 50 but misses the target. Exactly 50
        // meets the target, while exactly 100 does not pass.
        metric.targetMet = complete && p95 <= kTargetMS;
        metric.passed = complete && p95 < kThresholdMS;
        allPassed = allPassed && metric.passed;
        summary.metrics.append(metric);
    }
    summary.passed = allPassed && summary.metrics.size() == qsizetype(samples.size());
    writeSummary(summary, launch);
    return summary;
}

void QAInteractionBenchmark::writeSummary(const Summary &summary, const LaunchEnvironment &launch) {
    const std::optional<QString> path = launch.environmentValue(QStringLiteral("ORVANE_BENCHMARK_PATH"));
    if (!path || !path->startsWith(u'/'))
        return;
    const QByteArray bytes = summary.encoded();
    const QByteArray target = QFile::encodeName(*path);
    struct stat item{};
    // A link whose target exists is never written through; a dangling one is replaced below.
    if (::stat(target.constData(), &item) == 0 && ::lstat(target.constData(), &item) == 0 && S_ISLNK(item.st_mode))
        return;
    // The temporary file goes into this same folder because rename() replaces a file in one step
    // only within one file system.
    const QString folder = QFileInfo(*path).absolutePath();
    makeFolders(folder);
    // The new file is private from its first byte: created beside the target, 0600, never
    // through a link, and renamed into place only when complete.
    const QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(*path).fileName() + u'.'
                          + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // O_EXCL refuses a name that already exists, and the fresh UUID makes such a clash unlikely.
    const int descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    // fchmod sets the exact mode whatever the umask took away. The data is synced before the
    // rename, so the target's name is not given to contents still waiting to be written.
    const bool written = ::fchmod(descriptor, 0600) == 0 && writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    ::close(descriptor);
    // After a failure only the temporary file is removed; a summary already at the target stays as
    // it was.
    if (!written || ::rename(temporary.constData(), target.constData()) != 0)
        ::unlink(temporary.constData());
}

} // namespace orvane
