/*
 * Keeps a count and recent durations per action in a hash, and mirrors them to the user defaults
 * as a JSON array. The constructor reads the switch and the stored array; recordCount and
 * recordDuration then change entries only while the switch is on, and each change schedules a
 * delayed save. save, reset and the delayed task share m_pendingSave, which has to be dropped
 * before the stored data is written or removed directly. Names outside the fixed list in
 * actionLabels are ignored both when recording and when loading.
 */
#include "App/AppModel/Metrics/LocalInteractionStats.h"

#include "Platform/AsyncSleep.h"
#include "Platform/Json.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

const QString kEnabledKey = QStringLiteral("localInteractionMetrics");
const QString kAggregatesKey = QStringLiteral("localInteractionAggregates");

LocalInteractionStats::Entry entryFromJson(const JsonReader &reader) {
    LocalInteractionStats::Entry entry;
    entry.name = reader.string(QStringLiteral("name"));
    entry.count = reader.integer(QStringLiteral("count"));
    for (const QJsonValue &sample : reader.array(QStringLiteral("samples"))) {
        if (!sample.isDouble())
            reader.fail(QStringLiteral("samples"), QStringLiteral("expected numbers"));
        entry.samples.append(sample.toDouble());
    }
    return entry;
}

QJsonObject toJson(const LocalInteractionStats::Entry &entry) {
    QJsonArray samples;
    for (double sample : entry.samples)
        samples.append(sample);
    return {{QStringLiteral("name"), entry.name},
            {QStringLiteral("count"), entry.count},
            {QStringLiteral("samples"), samples}};
}

// Samples are oldest first, so the surplus is cut from the front: of 130 samples, the first 2 go.
void keepLatestSamples(QList<double> &samples) {
    if (samples.size() > LocalInteractionStats::kSamplesKept)
        samples.remove(0, samples.size() - LocalInteractionStats::kSamplesKept);
}

} // namespace

LocalInteractionStats::LocalInteractionStats(UserDefaults &defaults, Clock &clock, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock) {
    m_enabled = m_defaults.boolValue(kEnabledKey).value_or(false);
    load();
}

LocalInteractionStats &LocalInteractionStats::shared() {
    static LocalInteractionStats stats(UserDefaults::standard());
    return stats;
}

// The switch is written even when unchanged, but the signal is sent only for a real change.
// Turning it off saves at once, so the last counts do not wait for the delay.
void LocalInteractionStats::setEnabled(bool enabled) {
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    m_defaults.setBool(kEnabledKey, enabled);
    if (!enabled)
        save();
    if (changed)
        Q_EMIT enabledChanged();
}

// Both the report's wording and the list of accepted actions. A name missing here is not recorded,
// and its stored entry is skipped at the next load and gone from the defaults after the next save.
const QList<std::pair<QString, QString>> &LocalInteractionStats::actionLabels() {
    static const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("palette_open"), QStringLiteral("Open Ctrl+K")},
        {QStringLiteral("palette_filter"), QStringLiteral("Filter Ctrl+K")},
        {QStringLiteral("conversation_cached"), QStringLiteral("Switch chat · first draw")},
        {QStringLiteral("conversation_data"), QStringLiteral("Load cached chat data")},
        {QStringLiteral("cached_search"), QStringLiteral("Search · first draw")},
        {QStringLiteral("search_data"), QStringLiteral("Search cached data")},
        {QStringLiteral("settings_toggle"), QStringLiteral("Settings toggle")},
        {QStringLiteral("settings_theme"), QStringLiteral("Theme change")},
        {QStringLiteral("settings_appearance"), QStringLiteral("Appearance change")},
        {QStringLiteral("settings_spaces"), QStringLiteral("Visible spaces setting")},
        {QStringLiteral("timeline_scroll"), QStringLiteral("Scroll · next draw")},
        {QStringLiteral("send_feedback"), QStringLiteral("Send · pending row state")},
        {QStringLiteral("mention_completion"), QStringLiteral("Insert mention · editor state")},
        {QStringLiteral("reaction_picker"), QStringLiteral("Open reaction picker")},
        {QStringLiteral("attachment_preview"), QStringLiteral("Open file preview")},
    };
    return labels;
}

QString LocalInteractionStats::labelOf(const QString &name) {
    for (const auto &[action, label] : actionLabels()) {
        if (action == name)
            return label;
    }
    return name;
}

bool LocalInteractionStats::isKept(const QString &name) {
    const auto &labels = actionLabels();
    return std::any_of(labels.begin(), labels.end(), [&name](const auto &entry) { return entry.first == name; });
}

// NaN, infinities, negative values and anything above 60,000 ms are refused; exactly 60,000 is
// accepted.
bool LocalInteractionStats::isUsableDuration(double milliseconds) {
    return std::isfinite(milliseconds) && milliseconds >= 0 && milliseconds <= kLongestDurationMS;
}

// All or nothing as to form: data that is too large, is not an array or has one malformed entry
// leaves the statistics empty. Entries are decoded into a separate list first, so a failure
// halfway adds none of them.
void LocalInteractionStats::load() {
    const std::optional<QByteArray> stored = m_defaults.dataValue(kAggregatesKey);
    if (!stored || stored->size() > kLargestStoredAggregates)
        return;
    QList<Entry> decoded;
    try {
        const QJsonDocument document = QJsonDocument::fromJson(*stored);
        if (!document.isArray())
            return;
        const QJsonArray array = document.array();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isObject())
                return;
            decoded.append(entryFromJson(JsonReader(array.at(i).toObject(), QStringLiteral("[%1]").arg(i))));
        }
    } catch (const JsonError &) {
        return;
    }
    // Well-formed entries can still hold unusable values, which are repaired one by one instead of
    // rejecting the whole.
    for (Entry &entry : decoded) {
        if (!isKept(entry.name))
            continue;
        // Filtered before the cut to the latest 128, so that unusable samples do not take the
        // place of good ones.
        entry.samples.removeIf([](double sample) { return !isUsableDuration(sample); });
        keepLatestSamples(entry.samples);
        entry.count = std::max<qint64>(entry.count, 0);
        // If a name is stored twice, the later entry replaces the earlier one.
        m_entries.insert(entry.name, entry);
    }
}

void LocalInteractionStats::recordCount(const QString &name) {
    if (!m_enabled || !isKept(name))
        return;
    Entry &entry = m_entries[name];
    entry.name = name;
    // At the largest value the count stays put, as signed overflow would be undefined.
    if (entry.count < std::numeric_limits<qint64>::max())
        ++entry.count;
    scheduleSave();
}

void LocalInteractionStats::recordDuration(const QString &name, double milliseconds) {
    if (!m_enabled || !isKept(name) || !isUsableDuration(milliseconds))
        return;
    // Creates the entry if there is none. When reset falls between the start and the end of an
    // action, the new entry has a count of 0 and one sample.
    Entry &entry = m_entries[name];
    entry.name = name;
    // Minus zero is stored as zero.
    entry.samples.append(milliseconds == 0 ? 0.0 : milliseconds);
    keepLatestSamples(entry.samples);
    scheduleSave();
}

// Each change puts a new task in place of the pending one, so a burst of interactions leads to one
// write after it settles and not one per interaction.
void LocalInteractionStats::scheduleSave() {
    QPointer<LocalInteractionStats> self(this);
    Clock &clock = m_clock;
    m_pendingSave = TaskHandle::start([self, &clock](CancelToken token) -> QCoro::Task<void> {
        co_await sleepFor(kSaveDelaySeconds, token, clock);
        // The object may be gone, or the save cancelled, by the time the delay is over.
        if (self && !token.isCancelled())
            self->save();
    });
}

void LocalInteractionStats::save() {
    // This write covers what the pending one would have stored, so the delayed task is dropped.
    // The switch is not checked, because setEnabled calls this after turning it off.
    if (m_pendingSave) {
        m_pendingSave->cancel();
        m_pendingSave.reset();
    }
    QJsonArray array;
    for (const Entry &entry : entriesInReportOrder())
        array.append(toJson(entry));
    m_defaults.setData(kAggregatesKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void LocalInteractionStats::reset() {
    // A delayed save left running would put an empty array back under the key removed below.
    if (m_pendingSave) {
        m_pendingSave->cancel();
        m_pendingSave.reset();
    }
    m_entries.clear();
    m_defaults.remove(kAggregatesKey);
}

// The hash has no fixed order. Sorting by count, highest first, and then by name gives the same
// order for the same data, in the report and in the stored array.
QList<LocalInteractionStats::Entry> LocalInteractionStats::entriesInReportOrder() const {
    QList<Entry> ordered = m_entries.values();
    std::sort(ordered.begin(), ordered.end(), [](const Entry &a, const Entry &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.name < b.name;
    });
    return ordered;
}

// Takes a copy, because sorting the entry's own list would lose the oldest-first order that
// trimming relies on.
std::optional<double> LocalInteractionStats::p95(QList<double> samples) {
    if (samples.isEmpty())
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    // Nearest rank, so the result is a measured value and not an interpolated one. With 128
    // samples, 121.6 rounds up to 122, which is index 121; with a single sample, 0.95 rounds up to
    // 1, which is index 0.
    const auto index = qsizetype(std::ceil(double(samples.size()) * 0.95)) - 1;
    return samples.at(index);
}

QString LocalInteractionStats::reportLine(const Entry &entry) const {
    QString line = labelOf(entry.name) + QStringLiteral(": ") + QString::number(entry.count);
    // The sample number can be lower than the count, since unfinished actions, refused durations
    // and trimmed samples are missing from it. An entry with none shows its count only.
    if (const std::optional<double> percentile = p95(entry.samples))
        line += QStringLiteral(" · p95 %1 ms (%2 samples)").arg(*percentile, 0, 'f', 1).arg(entry.samples.size());
    else
        line += QStringLiteral(" · count only");
    return line;
}

QString LocalInteractionStats::report() const {
    // The 128 in this text repeats kSamplesKept by hand, so the two have to be changed together.
    // The empty last string leaves a blank line before the entries.
    QStringList lines{QStringLiteral("Local interaction report"),
                      QStringLiteral("Counts since last reset; timings use the latest 128 samples per action."),
                      QStringLiteral("State/draw timings exclude the compositor and display scanout. No content or "
                                     "identifiers recorded."),
                      QString()};
    const QList<Entry> ordered = entriesInReportOrder();
    if (ordered.isEmpty())
        lines.append(QStringLiteral("No interactions recorded yet."));
    for (const Entry &entry : ordered)
        lines.append(reportLine(entry));
    return lines.join(u'\n');
}

} // namespace orvane
