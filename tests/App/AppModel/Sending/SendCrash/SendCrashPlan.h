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

// What the crash matrix tells both runs of one row: where its fake Google answers, whom to trust,
// and the one message the first run sends and where that run ends. Kept as plan.json in the row's
// folder, which also holds the settings and the cache the two runs share.
struct SendCrashPlan {
    quint16 port = 0;
    GoogleEndpoints endpoints;
    // PEM of the parent's test authority, the only one the runs trust.
    QByteArray authority;
    QString accountID;
    QString spaceID;
    QString text;
    std::optional<QString> file;
    // The first run sends while the network is down.
    bool offline = false;
    // The step before which the first run ends itself with SIGKILL.
    std::optional<AppModel::SendStep> killBefore;
    // The first run ends itself with SIGKILL once its send has returned.
    bool killAfterSend = false;

    [[nodiscard]] ComposeTarget target() const { return {accountID, spaceID, std::nullopt}; }

    static QString path(const QString &folder) { return folder + QStringLiteral("/plan.json"); }

    void write(const QString &folder) const {
        QJsonObject object{{"port", port},
                           {"chatAPI", endpoints.chatAPI},
                           {"peopleAPI", endpoints.peopleAPI},
                           {"meetAPI", endpoints.meetAPI},
                           {"authority", QString::fromLatin1(authority)},
                           {"accountID", accountID},
                           {"spaceID", spaceID},
                           {"text", text},
                           {"offline", offline},
                           {"killAfterSend", killAfterSend}};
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
        plan.text = object.value("text").toString();
        if (object.contains("file"))
            plan.file = object.value("file").toString();
        plan.offline = object.value("offline").toBool();
        if (object.contains("killBefore"))
            plan.killBefore = static_cast<AppModel::SendStep>(object.value("killBefore").toInt());
        plan.killAfterSend = object.value("killAfterSend").toBool();
        return plan;
    }
};

// What the second run found, printed as JSON on its standard output.
struct SendCrashReport {
    // Ids of the intents still pending once the start-up drain had ended, before any retry.
    QStringList leftAfterDrain;
    // Texts of the unconfirmed intents the cache holds at the end.
    QStringList pending;
    // The draft the cache holds for the conversation at the end.
    std::optional<QString> draftText;
    std::optional<QString> draftFile;
    // Texts of the conversation's rows at the end.
    QStringList shown;

    [[nodiscard]] QByteArray toJson() const {
        QJsonObject object{{"leftAfterDrain", QJsonArray::fromStringList(leftAfterDrain)},
                           {"pending", QJsonArray::fromStringList(pending)},
                           {"shown", QJsonArray::fromStringList(shown)}};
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
        const auto strings = [&object](const char *key) {
            QStringList list;
            for (const QJsonValue &value : object.value(QLatin1String(key)).toArray())
                list.append(value.toString());
            return list;
        };
        SendCrashReport report;
        report.leftAfterDrain = strings("leftAfterDrain");
        report.pending = strings("pending");
        report.shown = strings("shown");
        if (object.contains("draftText"))
            report.draftText = object.value("draftText").toString();
        if (object.contains("draftFile"))
            report.draftFile = object.value("draftFile").toString();
        return report;
    }
};

} // namespace orvane::modeltest
