/*
 * Turns one download function into two callbacks that differ only in the flag they pass on, each
 * call running as a task of its own.
 */
#include "App/Attachments/AttachmentActions.h"

#include "Platform/TaskHandle.h"

namespace orvane {

namespace {

std::function<void(MessageAttachment)> starting(AttachmentActions::Download download, bool open) {
    return [download = std::move(download), open](MessageAttachment attachment) {
        if (!download)
            return;
        // The lambda holds its own copies, since the detached task may outlast this callback.
        TaskHandle::start([download, attachment = std::move(attachment), open](CancelToken) {
            return download(attachment, open);
        }).detach();
    };
}

} // namespace

AttachmentActions AttachmentActions::downloading(Download download) {
    return {starting(download, false), starting(download, true)};
}

} // namespace orvane
