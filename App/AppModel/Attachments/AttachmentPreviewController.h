#pragma once

#include "Chat/MessageAttachment.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

class ChatService;
class Clock;

// Attachment thumbnails and previews of the signed-in account, and the private folder their
// downloads go to. The model keeps one for its whole life and binds it to each session's account
// and back end. Downloads of a run go to a folder of their own under the temporary root, named
// by a new UUID; a reset deletes that folder and starts another.
class AttachmentPreviewController final {
public:
    // Folders of earlier runs older than this are removed when the controller is made.
    static constexpr double kStaleAfterSeconds = 86'400;

    // `temporaryRoot` absent: "OrvaneAttachmentPreview" in the private temporary folder of
    // Paths. Prepares the root and this run's folder; failures leave the controller without
    // them. Thumbnails load one at a time below a concurrency of 2, else two at a time.
    AttachmentPreviewController(Clock &clock, std::optional<QString> temporaryRoot, int thumbnailConcurrency);
    ~AttachmentPreviewController();
    AttachmentPreviewController(const AttachmentPreviewController &) = delete;
    AttachmentPreviewController &operator=(const AttachmentPreviewController &) = delete;

    [[nodiscard]] const QString &temporaryRoot() const { return m_temporaryRoot; }
    // This run's download folder; empty when it could not be made.
    [[nodiscard]] const QString &sessionDirectory() const { return m_sessionDirectory; }
    [[nodiscard]] int thumbnailConcurrency() const { return m_thumbnailConcurrency; }
    [[nodiscard]] qint64 cacheGeneration() const { return m_cacheGeneration; }
    [[nodiscard]] const std::optional<QString> &accountID() const { return m_accountID; }

    // Binds to a session; resets first unless both the account and the back-end object are the
    // ones already bound.
    void bind(const QString &accountID, const std::shared_ptr<ChatService> &service);
    // Forgets everything of the session: a new cache generation, and a new download folder in
    // place of the old one, which is deleted.
    void reset();
    // Forgets the thumbnails of these attachments and closes a preview of one of them. The
    // controller keeps no thumbnails or previews yet, so there is nothing to forget so far.
    void forget(const QList<MessageAttachment> &attachments);

    // Makes the root private (0700, ours, not a link) and removes its entries last modified more
    // than a day ago. A link among them is removed itself, never what it points to.
    void prepareTemporaryRoot();
    // Makes a new, private folder for this run's downloads.
    void makeSessionDirectory();

private:
    void removeSessionDirectory();

    Clock &m_clock;
    QString m_temporaryRoot;
    int m_thumbnailConcurrency;
    QString m_sessionDirectory;
    qint64 m_cacheGeneration = 0;
    std::optional<QString> m_accountID;
    std::weak_ptr<ChatService> m_service;
};

} // namespace orvane
