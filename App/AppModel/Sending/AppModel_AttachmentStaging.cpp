#include "App/AppModel/AppModel.h"

#include "Chat/AttachmentPolicy.h"
#include "Chat/ChatError.h"
#include "Platform/FilePicker.h"

namespace orvane {

// The dialog does not block: the answer comes later, and a file chosen for one conversation must
// not land in another that was selected meanwhile.
void AppModel::chooseAttachment() {
    if (!selectedConversation() || !m_environment.filePicker)
        return;
    FilePicker::Request request{QStringLiteral("Attach"),
                                QStringLiteral("The file uploads only when you send the message. Maximum 200 MB.")};
    m_environment.filePicker->chooseFile(
        request, [model = QPointer<AppModel>(this), target = composeTarget()](std::optional<QUrl> url) {
            if (url && model && model->composeTarget() == target)
                model->stageAttachments({*url});
        });
}

bool AppModel::stageAttachments(const QList<QUrl> &urls) {
    if (!composeTarget() || !selectedConversation())
        return false;
    if (urls.size() != 1) {
        setIssue(QStringLiteral("Attach one file per message."));
        return false;
    }
    std::optional<AttachmentPolicy::Staged> staged;
    try {
        staged = AttachmentPolicy::stage(urls.first());
    } catch (const ChatError &error) {
        setIssue(error.errorDescription());
        return false;
    }
    setStagedFile(staged->url);
    setFocusComposer(QUuid::createUuid());
    return true;
}

} // namespace orvane
