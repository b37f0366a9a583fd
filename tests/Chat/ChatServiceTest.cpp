/*
 * Checks the operations that ChatService implements itself, on top of a fake back end that
 * supplies only download() and createDirectMessage(). The optional operations must report that
 * they are unsupported, and creating a conversation must reduce to a direct message or be refused.
 * The preview tests follow a download into a temporary file beside the destination, through the
 * size and cancellation checks, to the move into place. The fake records what it was asked to do
 * and can run a hook in the middle of a download, which is how the tests cause failures at that
 * point.
 */
#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Platform/Uuid.h"
#include "support/AsyncTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>

using namespace orvane;

namespace {

// Runs the task to its end and drops its result: nullopt means success. Only ChatError is caught;
// a cancellation or a std::logic_error from notUsed() goes on to the test, so it cannot pass for
// an expected error.
template <typename T>
std::optional<ChatError> chatErrorOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const ChatError &error) {
        return error;
    }
    return std::nullopt;
}

[[noreturn]] void notUsed() { throw std::logic_error("not used by these tests"); }

// A back end that implements only what the default operations call.
class FakeChatService final : public ChatService {
public:
    // What the download writes, and what else happens meanwhile.
    qint64 downloadSize = 0;
    std::function<void()> duringDownload;
    int downloads = 0;
    QString downloadPath;
    QStringList directMessageEmails;

    QCoro::Task<> download(MessageAttachment, QUrl destination, CancelToken) override {
        ++downloads;
        downloadPath = destination.toLocalFile();
        QFile file(downloadPath);
        // NewOnly fails if the file is already there, so the caller must choose a fresh name and
        // not create the file beforehand. Otherwise this throws, and the preview reports a network
        // error in place of the expected result.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("the download target exists");
        file.write(QByteArray(downloadSize, 'x'));
        file.close();
        // The hook runs once the bytes are written and the file is closed. When it throws, a
        // complete temporary file is on disk for downloadPreview() to remove.
        if (duringDownload)
            duringDownload();
        co_return;
    }

    QCoro::Task<Conversation> createDirectMessage(QString email, CancelToken) override {
        directMessageEmails.append(email);
        co_return Conversation("spaces/DM", email, Conversation::Kind::direct, "", Timestamp{}, false, false, 2,
                               std::nullopt, std::nullopt);
    }

    // The co_return after notUsed() is never reached, but it makes the function a coroutine. The
    // exception is then stored in the task and thrown where the task is awaited, as with a real
    // back end.
    QCoro::Task<ChatAccount> account(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Page<Conversation>> conversations(std::optional<QString>, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<Page<ChatMessage>> messages(QString, std::optional<QString>, std::optional<QString>, CancelToken) override {
        notUsed();
        co_return {};
    }
    QCoro::Task<ChatMessage> message(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<QList<ChatMember>> members(QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> send(SendIntent, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<ChatMessage> edit(QString, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> deleteMessage(QString, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<MessageReaction> react(QString, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> removeReaction(QString, CancelToken) override { notUsed(); co_return; }
    QCoro::Task<Page<ChatMessage>> search(SearchFilter, std::optional<QString>, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<UploadedAttachment> upload(QUrl, QString, CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<MeetingLink> createMeeting(CancelToken) override { notUsed(); co_return {}; }
    QCoro::Task<> markRead(QString, Timestamp, CancelToken) override { notUsed(); co_return; }
};

const MessageAttachment kAttachment{"a1", "photo.png", "image/png", std::nullopt, "spaces/A/attachments/a1", std::nullopt};

class ChatServicePreview : public ::testing::Test {
protected:
    // Must be declared before destination, whose initializer uses it. Each test gets its own
    // fixture and so an empty folder.
    QTemporaryDir folder;
    FakeChatService service;
    QString destination = folder.filePath("photo.png");

    std::optional<ChatError> preview(qint64 maxBytes, CancelToken token = CancelToken::none()) {
        return chatErrorOf(service.downloadPreview(kAttachment, QUrl::fromLocalFile(destination), maxBytes, token));
    }
    // Hidden matters here: the temporary file's name starts with a dot, and without the flag a
    // leftover would go unnoticed.
    QStringList entries() const {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

const ChatError kDestinationError = ChatError::invalidInput("Choose a new local preview destination.");
const ChatError kTooLarge = ChatError::invalidInput("This attachment is too large to preview.");

} // namespace

TEST(ChatService, OptionalCapabilitiesAreUnsupportedByDefault) {
    FakeChatService service;
    EXPECT_EQ(chatErrorOf(service.reactionParticipants("spaces/A/messages/m", "ok", std::nullopt, CancelToken::none())),
              ChatError::unsupported("Reaction participants are unavailable for this service."));
    EXPECT_EQ(chatErrorOf(service.people("ann", CancelToken::none())),
              ChatError::unsupported("People search is unavailable. Enter an exact email address."));
    EXPECT_EQ(service.googleExtensions(), nullptr);
}

// One person with an email address goes to createDirectMessage(). A person known only by id, or
// two people, would need a group and is refused as unsupported. An empty selection and a malformed
// address each have their own text.
TEST(ChatService, DefaultConversationCreationMakesOnlyDirectMessages) {
    FakeChatService service;
    // The id holds the address in lower case and the email field in mixed case, so the recorded
    // address shows which of the two was used.
    const ChatPerson typed{"users/bo@example.com", "Bo", "Bo@Example.com", std::nullopt};
    const Conversation conversation = runTask(service.createConversation({typed}, CancelToken::none()));
    EXPECT_EQ(service.directMessageEmails, QStringList{"Bo@Example.com"}) << "the address as stored";
    EXPECT_EQ(conversation.id, "spaces/DM");

    const ChatError groups = ChatError::unsupported("This service cannot create group conversations.");
    const ChatPerson directory{"users/123", "Cy", std::nullopt, std::nullopt};
    EXPECT_EQ(chatErrorOf(service.createConversation({directory}, CancelToken::none())), groups);
    EXPECT_EQ(chatErrorOf(service.createConversation({typed, directory}, CancelToken::none())), groups);
    EXPECT_EQ(chatErrorOf(service.createConversation({}, CancelToken::none())),
              ChatError::invalidInput(QString::fromUtf8("Choose one person, or 2\u201349 people for a group.")));
    const ChatPerson badAddress{"users/x", "X", "x@", std::nullopt};
    EXPECT_EQ(chatErrorOf(service.createConversation({badAddress}, CancelToken::none())),
              ChatError::invalidInput("A selected email address is invalid."));
    EXPECT_EQ(service.directMessageEmails.size(), 1) << "a refused selection asks for nothing";
}

TEST_F(ChatServicePreview, RefusesBadArgumentsBeforeDownloading) {
    EXPECT_EQ(preview(0), ChatError::invalidInput("Preview size limit must be positive."));
    EXPECT_EQ(chatErrorOf(service.downloadPreview(kAttachment, QUrl("https://example.com/photo.png"), 10, CancelToken::none())),
              kDestinationError);

    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_EQ(preview(10), kDestinationError);
    // The file has to go first, since QFile::link() does not replace an existing item.
    ASSERT_TRUE(QFile::remove(destination));
    // QFile::exists() follows links and returns false for this one, so a check by that call alone
    // would let the download start.
    ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), destination));
    EXPECT_EQ(preview(10), kDestinationError) << "a dangling link is an existing item";
    EXPECT_EQ(service.downloads, 0);
}

TEST_F(ChatServicePreview, MovesAPreviewOfExactlyTheLimitIntoPlace) {
    service.downloadSize = 64;
    EXPECT_EQ(preview(64), std::nullopt);
    EXPECT_EQ(entries(), QStringList{"photo.png"}) << "no temporary file is left behind";
    EXPECT_EQ(QFileInfo(destination).size(), 64);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &status), 0);
    // Only the owner may read or write the preview. The fake sets no permissions; under a umask of
    // 022 its file would have mode 0644, so 0600 has to come from downloadPreview().
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const QFileInfo temporary(service.downloadPath);
    // Sharing the destination's folder keeps both names on one file system, where a move needs no
    // copying.
    EXPECT_EQ(temporary.absolutePath(), QFileInfo(destination).absolutePath());
    ASSERT_TRUE(temporary.fileName().startsWith(".orvane-preview-"));
    // The prefix checked above is 16 characters long; the rest is the UUID, in upper case.
    const QString uuid = temporary.fileName().mid(16);
    EXPECT_TRUE(isUuid(uuid));
    EXPECT_EQ(uuid, uuid.toUpper());
}

TEST_F(ChatServicePreview, EveryLaterFailureRemovesTheTemporaryFile) {
    // `expected` absent: the cancellation error.
    const struct {
        const char *name;
        qint64 size;
        std::function<void(const CancelToken &)> duringDownload;
        std::optional<ChatError> expected;
    } cases[] = {
        {"one byte too many", 65, [](const CancelToken &) {}, kTooLarge},
        {"service error", 10, [](const CancelToken &) { throw ChatError::permission(); }, ChatError::permission()},
        {"other error", 10, [](const CancelToken &) { throw std::runtime_error("disk full"); }, ChatError::network()},
        {"cancelled", 10, [](const CancelToken &token) { token.cancel(); }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new token for each case, as a cancelled one would spoil the cases after it.
        const CancelToken token;
        service.downloadSize = c.size;
        // The hook refers to this iteration's token and case. That holds because the preview runs
        // to its end within the iteration, and the next one replaces the hook before using it.
        service.duringDownload = [&] { c.duringDownload(token); };
        if (c.expected) {
            EXPECT_EQ(preview(64, token), *c.expected);
        } else {
            // The fake ignores its token and finishes normally, so downloadPreview() itself has to
            // look at the token after the download.
            EXPECT_THROW(runTask(service.downloadPreview(kAttachment, QUrl::fromLocalFile(destination), 64, token)),
                         CancellationError);
        }
        EXPECT_EQ(entries(), QStringList{}) << "neither the temporary file nor the destination remain";
    }
}

// The destination is free when the preview starts and taken when the download ends, so the check
// made at the start is not enough. A plain POSIX rename would silently replace the other file; the
// move must fail instead, remove the temporary file and leave "mine" untouched.
TEST_F(ChatServicePreview, NeverReplacesADestinationThatAppearedMeanwhile) {
    service.downloadSize = 10;
    service.duringDownload = [&] {
        QFile other(destination);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("mine");
    };
    EXPECT_EQ(preview(64), kDestinationError);
    EXPECT_EQ(entries(), QStringList{"photo.png"});
    QFile kept(destination);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
}
