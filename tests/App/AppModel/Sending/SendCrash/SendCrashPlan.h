#pragma once

#include "App/AppModel/AppModel.h"
#include "Google/GoogleEndpoints.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane::modeltest {

namespace detail {

inline QStringList stringsOf(const QJsonObject &object, const char *key) {
    QStringList list;
    for (const QJsonValue &value : object.value(QLatin1String(key)).toArray())
        list.append(value.toString());
    return list;
}

} // namespace detail

// What the crash matrix tells each run of one row: where its fake Google answers, whom to trust,
// the messages the first run types and sends, what the later runs do with the sends left
// pending, and where this run ends. Kept as plan.json in the row's folder, which also holds the
// settings and the cache the runs share; the parent writes it anew before each run.
struct SendCrashPlan {
    // What a later run does with each send the start-up drain left pending.
    enum class Settle { retry, discard };

    quint16 port = 0;
    GoogleEndpoints endpoints;
    // PEM of the parent's test authority, the only one the runs trust.
    QByteArray authority;
    QString accountID;
    QString spaceID;
    // The thread the messages reply in, when they are replies.
    std::optional<QString> threadID;
    // The messages, in the order the first run sends them.
    QStringList texts;
    // Staged with each message.
    std::optional<QString> file;
    // The first run sends while the network is down.
    bool offline = false;
    Settle settle = Settle::retry;
    // 1 for the run that sends, 2 and up for the runs after it.
    int run = 1;
    // This run ends itself with SIGKILL before the `killOccurrence`th time it reaches this step.
    std::optional<AppModel::SendStep> killBefore;
    int killOccurrence = 1;
    // This run ends itself with SIGKILL once its sends, or its retries and discards, have returned.
    bool killAtEnd = false;
    // This run ends itself with SIGKILL when a retry's recovery or a discard puts a message's text
    // back into the composer, before either stores anything.
    bool killOnTextBack = false;

    [[nodiscard]] ComposeTarget target() const { return {accountID, spaceID, threadID}; }

    // The first run types a message in two bursts with a pause between them, long enough for the
    // draft's debounced save: this is the first burst, what that save holds.
    [[nodiscard]] static QString typedBeforePause(const QString &text) { return text.left(text.lastIndexOf(u' ')); }

    static QString path(const QString &folder) { return folder + QStringLiteral("/plan.json"); }

    void write(const QString &folder) const {
        QJsonObject object{{"port", port},
                           {"chatAPI", endpoints.chatAPI},
                           {"peopleAPI", endpoints.peopleAPI},
                           {"meetAPI", endpoints.meetAPI},
                           {"authority", QString::fromLatin1(authority)},
                           {"accountID", accountID},
                           {"spaceID", spaceID},
                           {"texts", QJsonArray::fromStringList(texts)},
                           {"offline", offline},
                           {"discard", settle == Settle::discard},
                           {"run", run},
                           {"killOccurrence", killOccurrence},
                           {"killAtEnd", killAtEnd},
                           {"killOnTextBack", killOnTextBack}};
        if (threadID)
            object.insert("threadID", *threadID);
        if (file)
            object.insert("file", *file);
        if (killBefore)
            object.insert("killBefore", static_cast<int>(*killBefore));
        QFile out(path(folder));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QJsonDocument(object).toJson());
    }

    static SendCrashPlan read(const QString &folder) {
        SendCrashPlan plan;
        QFile in(path(folder));
        if (!in.open(QIODevice::ReadOnly))
            return plan;
        const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
        plan.port = static_cast<quint16>(object.value("port").toInt());
        plan.endpoints.chatAPI = object.value("chatAPI").toString();
        plan.endpoints.peopleAPI = object.value("peopleAPI").toString();
        plan.endpoints.meetAPI = object.value("meetAPI").toString();
        plan.authority = object.value("authority").toString().toLatin1();
        plan.accountID = object.value("accountID").toString();
        plan.spaceID = object.value("spaceID").toString();
        if (object.contains("threadID"))
            plan.threadID = object.value("threadID").toString();
        plan.texts = detail::stringsOf(object, "texts");
        if (object.contains("file"))
            plan.file = object.value("file").toString();
        plan.offline = object.value("offline").toBool();
        plan.settle = object.value("discard").toBool() ? Settle::discard : Settle::retry;
        plan.run = object.value("run").toInt();
        if (object.contains("killBefore"))
            plan.killBefore = static_cast<AppModel::SendStep>(object.value("killBefore").toInt());
        plan.killOccurrence = object.value("killOccurrence").toInt();
        plan.killAtEnd = object.value("killAtEnd").toBool();
        plan.killOnTextBack = object.value("killOnTextBack").toBool();
        return plan;
    }
};

// What the last run found, printed as JSON on its standard output.
struct SendCrashReport {
    // Ids of the intents still pending once the start-up drain had ended, before any retry.
    QStringList leftAfterDrain;
    // Texts of the unconfirmed intents the cache holds at the end.
    QStringList pending;
    // The draft the cache holds for the plan's target at the end.
    std::optional<QString> draftText;
    std::optional<QString> draftFile;
    // Texts of the conversation's rows at the end, in their order.
    QStringList shown;
    // Texts of the open thread's rows at the end, when the messages are replies.
    QStringList shownInThread;

    [[nodiscard]] QByteArray toJson() const {
        QJsonObject object{{"leftAfterDrain", QJsonArray::fromStringList(leftAfterDrain)},
                           {"pending", QJsonArray::fromStringList(pending)},
                           {"shown", QJsonArray::fromStringList(shown)},
                           {"shownInThread", QJsonArray::fromStringList(shownInThread)}};
        if (draftText)
            object.insert("draftText", *draftText);
        if (draftFile)
            object.insert("draftFile", *draftFile);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    // Nothing when `json` is not a report.
    static std::optional<SendCrashReport> fromJson(const QByteArray &json) {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        if (!document.isObject())
            return std::nullopt;
        const QJsonObject object = document.object();
        SendCrashReport report;
        report.leftAfterDrain = detail::stringsOf(object, "leftAfterDrain");
        report.pending = detail::stringsOf(object, "pending");
        report.shown = detail::stringsOf(object, "shown");
        report.shownInThread = detail::stringsOf(object, "shownInThread");
        if (object.contains("draftText"))
            report.draftText = object.value("draftText").toString();
        if (object.contains("draftFile"))
            report.draftFile = object.value("draftFile").toString();
        return report;
    }
};

} // namespace orvane::modeltest
