#pragma once

#include "Chat/ComposeTarget.h"
#include "Chat/FileFingerprint.h"
#include "Chat/UploadedAttachment.h"
#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace orvane {

// One outgoing message that survives restarts, from the moment it is sent until it is confirmed
// or given up. What it sends is fixed at creation (a changed message is a new intent); its
// progress is changeable. Intents have no equality: code that looks for one compares `id()`.
class SendIntent {
public:
    enum class State { prepared, uploading, posting, confirmed, failed, ambiguous };

    // `confirmedMessageID` and `failure` start absent.
    SendIntent(QUuid id, ComposeTarget target, QString text, std::optional<QUrl> fileURL,
               std::optional<FileFingerprint> fileFingerprint, Timestamp createdAt,
               std::optional<UploadedAttachment> uploadedAttachment, State state);

    [[nodiscard]] const QUuid &id() const { return m_id; }
    [[nodiscard]] const ComposeTarget &target() const { return m_target; }
    // Mention tokens included.
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const std::optional<QUrl> &fileURL() const { return m_fileURL; }
    // Recorded once worked out, so that a file changed after staging is noticed.
    [[nodiscard]] const std::optional<FileFingerprint> &fileFingerprint() const { return m_fileFingerprint; }
    [[nodiscard]] Timestamp createdAt() const { return m_createdAt; }

    // Set once the upload succeeded; a file without it cannot be posted.
    std::optional<UploadedAttachment> uploadedAttachment;
    State state = State::prepared;
    std::optional<QString> confirmedMessageID;
    // The description of the last failure, for the user.
    std::optional<QString> failure;

    [[nodiscard]] static QString stateText(State state);
    // The case whose text is exactly `text`.
    [[nodiscard]] static std::optional<State> stateFromText(const QString &text);

    // The id is written in upper case.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static SendIntent fromJson(const JsonReader &reader);

private:
    QUuid m_id;
    ComposeTarget m_target;
    QString m_text;
    std::optional<QUrl> m_fileURL;
    std::optional<FileFingerprint> m_fileFingerprint;
    Timestamp m_createdAt;
};

} // namespace orvane
