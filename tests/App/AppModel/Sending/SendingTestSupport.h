#pragma once

#include "App/AppModel/ModelTestSupport.h"
#include "../FakeChatService.h"
#include "support/AsyncTestHelpers.h"
#include "support/RecordingPasteboard.h"

#include <QFile>

namespace orvane::modeltest {

// A signed-in model on a scripted back end and a real cache, online, with conversations A and B
// listed and A selected.
class SendingTest : public ModelTest {
protected:
    RecordingPasteboard pasteboard;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<FakeChatService> chat = std::make_shared<FakeChatService>();
    std::shared_ptr<EncryptedRepository> cache;

    void SetUp() override {
        AppModelEnvironment withPasteboard = environment();
        withPasteboard.pasteboard = &pasteboard;
        model = makeModel(withPasteboard);
        cache = openRepository();
        model->service = chat;
        model->repository = cache;
        model->setAccount(account());
        model->setConversations({conversation(QStringLiteral("spaces/A")), conversation(QStringLiteral("spaces/B"))});
        model->setSelectedID(QStringLiteral("spaces/A"));
    }

    static ComposeTarget target(const QString &spaceID = QStringLiteral("spaces/A"),
                                const std::optional<QString> &threadID = std::nullopt) {
        return {QStringLiteral("users/1"), spaceID, threadID};
    }

    static QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // Sends the composer's text (and staged file) and waits until the send has ended.
    QUuid sendNow(const QString &text) {
        model->setDraftText(text);
        const QSet<QUuid> before = model->inFlightSends();
        Started<void> sending(model->send());
        const QSet<QUuid> started = model->inFlightSends() - before;
        sending.result();
        return started.isEmpty() ? QUuid() : *started.begin();
    }

    // The id of the last optimistic row listed.
    [[nodiscard]] QUuid lastOwnRow() const {
        for (qsizetype i = model->messages().size() - 1; i >= 0; --i) {
            const QUuid id(model->messages().at(i).id);
            if (!id.isNull())
                return id;
        }
        return {};
    }

    [[nodiscard]] std::optional<SendIntent> stored(const QUuid &id) {
        for (const SendIntent &intent : runTask(cache->sendIntents())) {
            if (intent.id() == id)
                return intent;
        }
        return std::nullopt;
    }

    [[nodiscard]] std::optional<QString> storedDraftText(const ComposeTarget &where) {
        const std::optional<ChatDraft> draft = runTask(cache->draft(where));
        return draft ? std::optional<QString>(draft->text) : std::nullopt;
    }

    QUrl writeFile(const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // An intent made elsewhere than the composer, as a restart or the meeting sheet hands it over.
    static SendIntent intentFor(const QString &text, SendIntent::State state = SendIntent::State::prepared,
                                const ComposeTarget &where = target(), const std::optional<QUrl> &file = std::nullopt,
                                const std::optional<FileFingerprint> &fingerprint = std::nullopt) {
        return SendIntent(QUuid::createUuid(), where, text, file, fingerprint, Timestamp{700'000'000}, std::nullopt,
                          state);
    }
};

} // namespace orvane::modeltest
