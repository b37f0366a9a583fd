#pragma once

#include "Platform/Clock.h"
#include "Platform/TaskHandle.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace orvane {

class UserDefaults;

// How often, and how fast, the user's interactions went, kept on this machine only when the user
// turns it on: a count and the latest 128 durations per action of a fixed list, no content and no
// identifiers. Stored in the user defaults ("localInteractionMetrics", the switch, and
// "localInteractionAggregates"), written 2 seconds after the last change. Main thread only.
class LocalInteractionStats final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    struct Entry {
        QString name;
        qint64 count = 0;
        // Milliseconds, oldest first.
        QList<double> samples;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static constexpr qsizetype kSamplesKept = 128;
    static constexpr double kLongestDurationMS = 60'000;
    static constexpr qsizetype kLargestStoredAggregates = 65'536;
    static constexpr double kSaveDelaySeconds = 2;

    // Loads the switch and the aggregates; writes nothing.
    explicit LocalInteractionStats(UserDefaults &defaults, Clock &clock = Clock::system(), QObject *parent = nullptr);

    // The process's statistics, over the standard user defaults.
    [[nodiscard]] static LocalInteractionStats &shared();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Stores the switch on every assignment; turning it off saves the aggregates at once.
    void setEnabled(bool enabled);

    [[nodiscard]] const QHash<QString, Entry> &entries() const { return m_entries; }

    void recordCount(const QString &name);
    void recordDuration(const QString &name, double milliseconds);
    void save();
    // Forgets the aggregates, stored ones included; the switch stays.
    void reset();
    [[nodiscard]] QString report() const;

    // The actions that are kept, in the order of the report's labels.
    [[nodiscard]] static const QList<std::pair<QString, QString>> &actionLabels();
    [[nodiscard]] static std::optional<double> p95(QList<double> samples);

Q_SIGNALS:
    void enabledChanged();

private:
    [[nodiscard]] static bool isKept(const QString &name);
    [[nodiscard]] static bool isUsableDuration(double milliseconds);
    [[nodiscard]] static QString labelOf(const QString &name);
    [[nodiscard]] QList<Entry> entriesInReportOrder() const;
    [[nodiscard]] QString reportLine(const Entry &entry) const;
    void load();
    void scheduleSave();

    UserDefaults &m_defaults;
    Clock &m_clock;
    bool m_enabled = false;
    QHash<QString, Entry> m_entries;
    std::optional<TaskHandle> m_pendingSave;
};

} // namespace orvane
