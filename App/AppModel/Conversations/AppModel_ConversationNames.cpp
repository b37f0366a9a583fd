#include "App/AppModel/AppModel.h"

#include "Chat/ChatService.h"
#include "Google/GoogleCapabilities.h"
#include "Platform/TaskGroup.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>

namespace orvane {

namespace {

// Each lookup lists a conversation's members and may look people up: four keep the list moving
// without crowding out the selected conversation's own requests.
constexpr std::size_t kConcurrentNameLookups = 4;

// A failed lookup leaves the placeholder for a later run and is not reported.
QCoro::Task<std::optional<Conversation>> lookUpName(std::shared_ptr<ChatService> service, Conversation conversation,
                                                    CancelToken token) {
    std::optional<Conversation> named;
    try {
        named = co_await service->googleExtensions()->resolveParticipants(std::move(conversation), std::move(token));
    } catch (...) {
    }
    co_return named;
}

} // namespace

bool AppModel::needsResolvedName(const Conversation &conversation) {
    if (conversation.kind == Conversation::Kind::space)
        return false;
    return conversation.title == QStringLiteral("Direct message") || conversation.title == QStringLiteral("Conversation")
           || conversation.title.contains(QStringLiteral("Unresolved participant ("));
}

void AppModel::resolveConversationNames() {
    if (conversationNamesTask)
        conversationNamesTask->cancel();
    if (!service || !service->googleExtensions() || !repository)
        return;
    QList<Conversation> candidates;
    for (const Conversation &conversation : std::as_const(m_conversations)) {
        if (needsResolvedName(conversation))
            candidates.append(conversation);
    }
    sortForNameResolution(candidates);
    conversationNamesTask = TaskHandle::start([model = QPointer<AppModel>(this), session = sessionVersion,
                                               service = service, repository = repository,
                                               candidates = std::move(candidates)](CancelToken token) {
        return resolveConversationNamesTask(model, session, service, repository, candidates, token);
    });
}

QCoro::Task<void> AppModel::resolveConversationNamesTask(QPointer<AppModel> model, qint64 session,
                                                         std::shared_ptr<ChatService> service,
                                                         std::shared_ptr<EncryptedRepository> repository,
                                                         QList<Conversation> candidates, CancelToken token) {
    // The first four start at once; each handled answer lets the next candidate start, so a run
    // that ends on an answer starts nothing more.
    TaskGroup<std::optional<Conversation>> group(kConcurrentNameLookups, token);
    qsizetype started = 0;
    const auto startNext = [&] {
        if (started == candidates.size())
            return;
        group.spawn([service, candidate = candidates.at(started++)](CancelToken childToken) {
            return lookUpName(service, candidate, childToken);
        });
    };
    for (std::size_t i = 0; i < kConcurrentNameLookups; ++i)
        startNext();
    while (true) {
        std::optional<std::optional<Conversation>> finished = co_await group.next(token);
        if (!finished)
            co_return;
        if (!stillResolving(model, session, repository, token) || !model->online()) {
            group.cancelAll();
            co_return;
        }
        const std::optional<Conversation> changed = *finished ? model->applyResolvedName(**finished) : std::nullopt;
        if (!changed) {
            startNext();
            continue;
        }
        // Built outside the await: GCC 12 cannot keep a braced list alive across one.
        QList<Conversation> saved{*changed};
        try {
            co_await repository->saveConversations(std::move(saved));
        } catch (...) {
            // The name stays in memory; the next list refresh saves the merged list with it.
        }
        if (!stillResolving(model, session, repository, token)) {
            group.cancelAll();
            co_return;
        }
        startNext();
    }
}

bool AppModel::stillResolving(const QPointer<AppModel> &model, qint64 session,
                              const std::shared_ptr<EncryptedRepository> &repository, const CancelToken &token) {
    return model && !token.isCancelled() && model->isCurrent(session, repository);
}

// One change for the four facts: each change of the list runs every observer of it, and the
// facts arrive together.
std::optional<Conversation> AppModel::applyResolvedName(const Conversation &named) {
    const std::optional<qsizetype> position = conversationPosition(named.id);
    if (!position)
        return std::nullopt;
    const qsizetype index = *position;
    Conversation changed = m_conversations.at(index);
    changed.title = named.title;
    changed.memberCount = named.memberCount;
    if (named.avatarMembers)
        changed.avatarMembers = named.avatarMembers;
    changed.isAppConversation = named.isAppConversation;
    editConversation(index, [&](Conversation &listed) { listed = std::move(changed); });
    return m_conversations.at(index);
}

} // namespace orvane
