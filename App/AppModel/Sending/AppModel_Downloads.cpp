// Saving an attachment where the user chooses, or opening it.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Chat/AttachmentPolicy.h"
#include "Chat/ChatService.h"
#include "Platform/OneShot.h"
#include "Platform/SaveLocationPicker.h"
#include "Platform/UrlOpener.h"

namespace orvane {

QCoro::Task<void> AppModel::download(MessageAttachment attachment, bool open) {
    if (!service)
        co_return;
    const qint64 session = sessionVersion;
    UrlOpener *opener = m_environment.urlOpener;
    // Drive keeps the file; the browser shows it there.
    if (attachment.driveURL) {
        if (opener)
            opener->open(*attachment.driveURL);
        co_return;
    }
    SaveLocationPicker *picker = m_environment.saveLocationPicker;
    if (!picker)
        co_return;
    const std::shared_ptr<ChatService> backEnd = service;
    const QPointer<AppModel> model(this);
    // Nothing touches the cache, so the session and sign-out are all that can void the download.
    const auto current = [&] { return model && !model->m_signingOut && model->sessionVersion == session; };

    OneShot<std::optional<QUrl>> chosen;
    picker->chooseSaveLocation(AttachmentPolicy::safeFileName(attachment.name),
                               [chosen](std::optional<QUrl> url) { chosen.resume(std::move(url)); });
    const std::optional<QUrl> destination = co_await chosen;
    if (!destination || !current())
        co_return;

    std::exception_ptr failure;
    try {
        co_await backEnd->download(attachment, *destination, CancelToken::none());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current())
        co_return;
    if (failure) {
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }
    model->setStatus(QStringLiteral("Download saved"));
    if (open && opener)
        opener->open(*destination);
}

} // namespace orvane
