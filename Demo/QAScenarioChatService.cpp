/*
 * Wraps a demo service so that its answers arrive as slowly as a scripted remote's would. Each
 * service call here goes through run(), which counts the start, sleeps for delay(), checks
 * cancellation again, then runs the lambda it was given and counts the finish. Most lambdas
 * forward to the demo service; message pages, synthetic attachments and the meeting link are
 * worked out here. An error thrown in a lambda therefore surfaces after the wait, and leaves the
 * call counted as started but not as finished.
 */
#include "Demo/QAScenarioChatService.h"

#include "Chat/ChatError.h"
#include "Demo/DecimalInteger.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include <unistd.h>

namespace orvane {

namespace {

using Operation = QAScenarioChatService::Operation;

constexpr qsizetype kMessagePageSize = 100;
// A page token is this prefix plus the number of newer messages to skip, so "qa-offset-200" asks
// for the page that starts after the 200 newest.
const QString kOffsetPrefix = QStringLiteral("qa-offset-");
const QString kSyntheticAttachmentPrefix = QStringLiteral("qa-scale/attachments/");

} // namespace

// The names are also what operationFromRawValue() matches against, so they must stay distinct.
// Note that deleteMessage maps to "delete", not to its enumerator's name.
QString QAScenarioChatService::rawValue(Operation operation) {
    switch (operation) {
    case Operation::account:
        return QStringLiteral("account");
    case Operation::conversations:
        return QStringLiteral("conversations");
    case Operation::messages:
        return QStringLiteral("messages");
    case Operation::message:
        return QStringLiteral("message");
    case Operation::members:
        return QStringLiteral("members");
    case Operation::people:
        return QStringLiteral("people");
    case Operation::createConversation:
        return QStringLiteral("createConversation");
    case Operation::markRead:
        return QStringLiteral("markRead");
    case Operation::send:
        return QStringLiteral("send");
    case Operation::edit:
        return QStringLiteral("edit");
    case Operation::deleteMessage:
        return QStringLiteral("delete");
    case Operation::react:
        return QStringLiteral("react");
    case Operation::removeReaction:
        return QStringLiteral("removeReaction");
    case Operation::search:
        return QStringLiteral("search");
    case Operation::upload:
        return QStringLiteral("upload");
    case Operation::download:
        return QStringLiteral("download");
    case Operation::meeting:
        return QStringLiteral("meeting");
    }
    // Reaching this point is undefined behaviour, so a new enumerator needs its own case above.
    Q_UNREACHABLE();
    return {};
}

// Inverts rawValue() by trying each entry of allOperations, so there is no second table to keep in
// step. An enumerator left out of that array would never be found. The match is exact, including
// case; an unknown name gives nothing.
std::optional<Operation> QAScenarioChatService::operationFromRawValue(const QString &rawValue) {
    for (const Operation operation : allOperations) {
        if (QAScenarioChatService::rawValue(operation) == rawValue)
            return operation;
    }
    return std::nullopt;
}

double QAScenarioChatService::builtInDelay(Operation operation) {
    switch (operation) {
    case Operation::account:
    case Operation::conversations:
    case Operation::people:
    case Operation::markRead:
        return 0.3;
    case Operation::createConversation:
    case Operation::upload:
    case Operation::download:
    case Operation::meeting:
        return 1.2;
    // Covers message loads, members, send, edit, delete, reactions and search. A new enumerator
    // lands here too unless it is listed above.
    default:
        return 0.8;
    }
}

// Stores an explicit 0 for each operation, because delay() would answer an absent entry with the
// built-in wait. With 0, run() skips the sleep altogether.
QAScenarioChatService::Configuration QAScenarioChatService::Configuration::immediate() {
    QHash<Operation, double> delays;
    for (const Operation operation : allOperations)
        delays.insert(operation, 0);
    return {delays, {}, std::nullopt, true};
}

QAScenarioChatService::QAScenarioChatService(std::shared_ptr<DemoChatService> demo, Configuration configuration,
                                             Clock &clock)
    : m_demo(std::move(demo)), m_configuration(std::move(configuration)), m_clock(clock) {}

// Looks in three places in order: the configured delay, then the cycle for message loads, then the
// built-in value. A configured 0 counts as configured and ends the search.
double QAScenarioChatService::delay(Operation operation, int attempt) const {
    if (const auto configured = m_configuration.delays.constFind(operation);
        configured != m_configuration.delays.constEnd())
        return *configured;
    const QList<double> &sequence = m_configuration.messageDelaySequence;
    // Attempts count from 1, hence the subtraction. With the sequence 0.5, 2.0, attempt 1 takes
    // index 0 (0.5), attempt 2 index 1 (2.0) and attempt 3 index 0 again. An attempt of 0 would
    // give index -1, which is out of range.
    if (operation == Operation::messages && !sequence.isEmpty())
        return sequence.at((attempt - 1) % sequence.size());
    return builtInDelay(operation);
}

// Tests the resource name before the destination, so an attachment that is not synthetic gets
// false and never an error about its destination or limit. For a synthetic one the result is
// either a complete file or an exception.
bool QAScenarioChatService::writeSyntheticAttachment(const MessageAttachment &attachment, const QUrl &destination,
                                                     qint64 byteLimit) {
    if (!attachment.resourceName || !attachment.resourceName->startsWith(kSyntheticAttachmentPrefix))
        return false;
    // strlen leaves out the terminating zero, so the file holds the 67 bytes of text alone.
    const qint64 length = qint64(std::strlen(syntheticAttachmentContent));
    // A limit equal to the length is accepted: 67 passes and 66 throws. The check comes before the
    // file is created, so a refusal leaves nothing on disk.
    if (!destination.isLocalFile() || destination.toLocalFile().isEmpty() || length > byteLimit)
        throw ChatError::invalidInput(QStringLiteral("Invalid synthetic attachment destination or size limit."));

    const QString path = destination.toLocalFile();
    // Never replaces what is there and never follows a link; the file is private to the user.
    const int descriptor = Paths::createPrivateFile(path);
    // Errors are held here rather than thrown at once, so that the descriptor is closed on every
    // path before the exception leaves.
    std::exception_ptr failure;
    const ssize_t written = ::write(descriptor, syntheticAttachmentContent, std::size_t(length));
    // A short write counts as a failure too. errno is meaningful only when write() returns -1, so
    // a short count is reported as EIO. errno is read here, before close() can overwrite it.
    if (written != length)
        failure = std::make_exception_ptr(std::system_error(written < 0 ? errno : EIO, std::generic_category(),
                                                            "Could not write the synthetic attachment"));
    // close() can report a write error that was deferred until now, so its result matters. An
    // earlier write error is kept, as it is the first cause.
    if (::close(descriptor) != 0 && !failure)
        failure = std::make_exception_ptr(
            std::system_error(errno, std::generic_category(), "Could not write the synthetic attachment"));
    // Removes the incomplete file, so that a later attempt at the same path does not find it in
    // the way.
    if (failure) {
        ::unlink(QFile::encodeName(path).constData());
        std::rethrow_exception(failure);
    }
    return true;
}

QCoro::Task<ChatAccount> QAScenarioChatService::account(CancelToken token) {
    // The lambda is itself a coroutine that reads its captured this. That works because run()
    // takes the body by value and keeps it in its own frame until the await ends.
    return run<ChatAccount>(Operation::account, token, [this]() -> QCoro::Task<ChatAccount> {
        co_return m_demo->demoAccount();
    });
}

// Ignores the page token: the whole list comes back as one page without a next token.
QCoro::Task<Page<Conversation>> QAScenarioChatService::conversations(std::optional<QString>, CancelToken token) {
    return run<Page<Conversation>>(Operation::conversations, token, [this]() -> QCoro::Task<Page<Conversation>> {
        co_return Page<Conversation>{m_demo->spaces(), std::nullopt};
    });
}

QCoro::Task<Page<ChatMessage>> QAScenarioChatService::messages(QString spaceID, std::optional<QString> threadID,
                                                               std::optional<QString> pageToken, CancelToken token) {
    // Captures the arguments by copy, since this function returns while the task may still be
    // sleeping and its parameters are then gone.
    return run<Page<ChatMessage>>(Operation::messages, token, [=, this]() {
        return pagedMessages(spaceID, threadID, pageToken);
    });
}

QCoro::Task<Page<ChatMessage>> QAScenarioChatService::pagedMessages(QString spaceID, std::optional<QString> threadID,
                                                                    std::optional<QString> pageToken) {
    const std::optional<QString> &failing = m_configuration.transientMessageFailureSpaceID;
    // The counter makes the failure happen once per service, not once per page or thread. It is
    // set before the throw, so the next load of the same conversation goes through. The check
    // precedes the parsing of the token, so the injected failure wins over a bad cursor.
    if (failing && text::canonicallyEqual(*failing, spaceID) && m_injectedMessageFailures == 0) {
        m_injectedMessageFailures = 1;
        throw ChatError::network();
    }
    qint64 offset = 0;
    if (pageToken) {
        // A missing prefix and an unreadable number both end as nothing, so they share the one
        // error below.
        const std::optional<qint64> parsed = pageToken->startsWith(kOffsetPrefix)
            ? parseDecimalInteger(QStringView(*pageToken).mid(kOffsetPrefix.size()))
            : std::nullopt;
        if (!parsed || *parsed < 0)
            throw ChatError::invalidInput(QStringLiteral("Invalid synthetic page cursor."));
        offset = *parsed;
    }

    DemoChatService::NewestSlice slice = m_demo->newestMessages(spaceID, threadID, offset, kMessagePageSize);
    // Counts the messages from the offset back to the oldest; an offset past the total gives 0 and
    // so no further page.
    const qint64 end = offset > slice.total ? 0 : slice.total - offset;
    Page<ChatMessage> page{std::move(slice.messages), std::nullopt};
    // With 250 messages, offset 0 leaves 250 and names offset 100, offset 100 leaves 150 and names
    // 200, and offset 200 leaves 50 and names none. Exactly 100 left also names none, which avoids
    // a trailing empty page.
    if (end > kMessagePageSize)
        page.nextPageToken = kOffsetPrefix + QString::number(offset + kMessagePageSize);
    co_return page;
}

QCoro::Task<ChatMessage> QAScenarioChatService::message(QString messageName, CancelToken token) {
    return run<ChatMessage>(Operation::message, token, [=, this]() { return m_demo->message(messageName, token); });
}

QCoro::Task<QList<ChatMember>> QAScenarioChatService::members(QString spaceID, CancelToken token) {
    return run<QList<ChatMember>>(Operation::members, token, [=, this]() { return m_demo->members(spaceID, token); });
}

QCoro::Task<ChatMessage> QAScenarioChatService::send(SendIntent intent, CancelToken token) {
    return run<ChatMessage>(Operation::send, token, [=, this]() { return m_demo->send(intent, token); });
}

QCoro::Task<ChatMessage> QAScenarioChatService::edit(QString messageName, QString text, CancelToken token) {
    return run<ChatMessage>(Operation::edit, token, [=, this]() { return m_demo->edit(messageName, text, token); });
}

QCoro::Task<> QAScenarioChatService::deleteMessage(QString messageName, CancelToken token) {
    return run<void>(Operation::deleteMessage, token,
                     [=, this]() { return m_demo->deleteMessage(messageName, token); });
}

QCoro::Task<MessageReaction> QAScenarioChatService::react(QString messageName, QString emoji, CancelToken token) {
    return run<MessageReaction>(Operation::react, token,
                                [=, this]() { return m_demo->react(messageName, emoji, token); });
}

QCoro::Task<Page<ReactionParticipant>> QAScenarioChatService::reactionParticipants(QString messageName, QString emoji,
                                                                                   std::optional<QString> pageToken,
                                                                                   CancelToken token) {
    // Has no kind of its own: it counts and waits as a message call, so a delay set for that kind
    // applies here too.
    return run<Page<ReactionParticipant>>(Operation::message, token, [=, this]() {
        return m_demo->reactionParticipants(messageName, emoji, pageToken, token);
    });
}

QCoro::Task<> QAScenarioChatService::removeReaction(QString reactionName, CancelToken token) {
    return run<void>(Operation::removeReaction, token,
                     [=, this]() { return m_demo->removeReaction(reactionName, token); });
}

// Drops the caller's page token, so each call asks the demo service for its first page.
QCoro::Task<Page<ChatMessage>> QAScenarioChatService::search(SearchFilter filter, std::optional<QString>,
                                                             CancelToken token) {
    return run<Page<ChatMessage>>(Operation::search, token,
                                  [=, this]() { return m_demo->search(filter, std::nullopt, token); });
}

QCoro::Task<UploadedAttachment> QAScenarioChatService::upload(QUrl fileURL, QString spaceID, CancelToken token) {
    return run<UploadedAttachment>(Operation::upload, token,
                                   [=, this]() { return m_demo->upload(fileURL, spaceID, token); });
}

QCoro::Task<> QAScenarioChatService::download(MessageAttachment attachment, QUrl destination, CancelToken token) {
    return run<void>(Operation::download, token, [=, this]() {
        // The limit passed here matters only for synthetic content; the demo service's download()
        // is called without one.
        return downloadSyntheticOrDemo(attachment, destination, DemoChatService::downloadLimit, false, token);
    });
}

QCoro::Task<> QAScenarioChatService::downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                                     CancelToken token) {
    return run<void>(Operation::download, token, [=, this]() {
        return downloadSyntheticOrDemo(attachment, destination, maxBytes, true, token);
    });
}

// If the synthetic write throws, the error ends the download; the demo service is tried only when
// the attachment is not synthetic.
QCoro::Task<> QAScenarioChatService::downloadSyntheticOrDemo(MessageAttachment attachment, QUrl destination,
                                                             qint64 byteLimit, bool preview, CancelToken token) {
    if (writeSyntheticAttachment(attachment, destination, byteLimit))
        co_return;
    if (preview)
        co_await m_demo->downloadPreview(attachment, destination, byteLimit, token);
    else
        co_await m_demo->download(attachment, destination, token);
}

QCoro::Task<MeetingLink> QAScenarioChatService::createMeeting(CancelToken token) {
    return run<MeetingLink>(Operation::meeting, token, [this]() -> QCoro::Task<MeetingLink> {
        // The refusal comes after the meeting delay, like a remote's answer.
        if (!m_configuration.syntheticMeeting)
            throw ChatError::unsupported(QStringLiteral(
                "Connect a Google account to create a real Meet link. Demo mode does not create meetings."));
        // The ".invalid" top-level domain is reserved and never resolves, so opening the link
        // cannot reach a real host.
        co_return MeetingLink{QStringLiteral("synthetic-qa-meeting"),
                              QUrl(QStringLiteral("https://meet.qa.invalid/qa-room"))};
    });
}

QCoro::Task<> QAScenarioChatService::markRead(QString spaceID, Timestamp readThrough, CancelToken token) {
    return run<void>(Operation::markRead, token,
                     [=, this]() { return m_demo->markRead(spaceID, readThrough, token); });
}

QCoro::Task<QList<ChatPerson>> QAScenarioChatService::people(QString query, CancelToken token) {
    return run<QList<ChatPerson>>(Operation::people, token, [=, this]() { return m_demo->people(query, token); });
}

QCoro::Task<Conversation> QAScenarioChatService::createConversation(QList<ChatPerson> people, CancelToken token) {
    return run<Conversation>(Operation::createConversation, token,
                             [=, this]() { return m_demo->createConversation(people, token); });
}

// Shares its kind with createConversation(), so both advance the same counters and take the same
// delay.
QCoro::Task<Conversation> QAScenarioChatService::createDirectMessage(QString email, CancelToken token) {
    return run<Conversation>(Operation::createConversation, token,
                             [=, this]() { return m_demo->createDirectMessage(email, token); });
}

} // namespace orvane
