#pragma once

#include "App/AppModel/AppModelEnvironment.h"
#include "App/AppModel/AppModelObservedState.h"
#include "App/AppModel/AppModelSettings.h"
#include "App/AppModel/Conversations/ConversationEdits.h"
#include "App/AppModel/Conversations/ConversationListLoans.h"
#include "App/AppModel/Sending/PendingSendControlState.h"
#include "App/AppModel/Timeline/RecentTimelines.h"
#include "App/AppModel/Timeline/TimelineSnapshot.h"
#include "Chat/ChatDraft.h"
#include "Chat/ChatPerson.h"
#include "Chat/ComposeTarget.h"
#include "Chat/Page.h"
#include "Chat/ReactionParticipant.h"
#include "Chat/SearchFilter.h"
#include "Relay/RelayBatch.h"
#include "Relay/RelayEvent.h"
#include "App/AppModel/Session/QAScaleSeed.h"
#include "Google/GoogleNotificationSettings.h"
#include "Platform/CancelToken.h"
#include "Platform/FreedHeapMemory.h"
#include "Platform/Reachability.h"
#include "Platform/TaskHandle.h"
#include "Platform/Timestamp.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvane {

class AttachmentPreviewController;
class AuthService;
class ChatService;
class ComposerCommand;
class ConcurrencyLimiter;
class ConversationIndex;
class ConversationPositions;
struct ConversationMergeInputs;
struct MergedConversations;
class EncryptedRepository;
struct EncryptedRepositoryEnvironment;
struct EncryptedRepositoryStartRead;
class StartCacheRead;
class GoogleChatService;
class GoogleTokenProvider;
class KeychainItem;
class ReactionDetailsStore;
class RelayClient;
struct RelayTokens;
class SendTail;
class SystemEvents;
template<class T>
class TaskGroup;

#define ORVANE_OBSERVED_PROPERTY(name, Name, Type, initial, rule, hook)                                        \
    Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
#define ORVANE_SETTING_PROPERTY(name, Name, Type, key, fallback, usable, afterWrite)                           \
    Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
#define ORVANE_OBSERVED_ACCESSORS(name, Name, Type, initial, rule, hook)                                       \
    [[nodiscard]] const Type &name() const { return m_##name; }                                                \
    void set##Name(Type value);                                                                                \
    void edit##Name(const std::function<void(Type &)> &edit);
#define ORVANE_SETTING_ACCESSORS(name, Name, Type, key, fallback, usable, afterWrite)                          \
    [[nodiscard]] const Type &name() const { return m_##name; }                                                \
    void set##Name(Type value);
#define ORVANE_OBSERVED_SIGNAL(name, ...) void name##Changed();
#define ORVANE_OBSERVED_STORAGE(name, Name, Type, initial, rule, hook) Type m_##name = initial;
#define ORVANE_SETTING_STORAGE(name, Name, Type, key, fallback, usable, afterWrite)                            \
    Type m_##name = readSetting(QStringLiteral(key), Type(fallback), settings::usable);

// The application's one model object: everything the views show and change goes through it. Its
// observed state (AppModelObservedState.h) and settings (AppModelSettings.h) are properties with a
// change signal each. Beside this file stand the face's own operations: the generated setters
// (AppModel_ObservedState), the settings (AppModel_Settings), what a write runs (AppModel_ChangeHooks),
// dropping stale results (AppModel_SessionGuard) and what Escape closes (AppModel_Escape). The
// rest lives by area, one folder each, in AppModel_<Topic>.cpp files and the collaborators they use:
//   Session/        start-up and launch, the back end's bootstrap, connect retry, connectivity, the
//                   demo start, sign-in and sign-out, the message cache, the web link, token hand-over
//   Conversations/  the conversation list and its merge, refresh, names, ordering, sidebar order
//                   and entries, read state, visible read, identities, polling, the metadata sweep
//   Timeline/       selecting a conversation and its snapshot, history pages, threads, content
//                   removal, the timeline's rows
//   Composer/       slash commands, the token form, mention tokens
//   Sending/        sending and its failures, publications, pending sends, local sends, drafts,
//                   editing, downloads, attachment staging, the send tail
//   Metrics/        interaction metrics, local statistics, the QA benchmark switch
//   LiveSync/       live updates through the relay
//   Notifications/  desktop notifications
//   Attachments/    attachment previews, avatar photos and members
//   Reactions/      who reacted
//   Search/         searching the cache, the search view
//   Meetings/       the meeting, join-meeting and new-conversation sheets: their state and steps
//
// Construction reads the settings and makes the owned services; it starts no task, monitor or
// request and touches neither the keychain nor the cache. Main thread only.
//
// Asynchronous model code never keeps `this` across an await: it captures a QPointer to the model,
// the session version and a shared_ptr copy of every service or cache it uses, and asks
// isCurrent() after each await; on false it returns without writing or logging anything.
class AppModel final : public QObject {
    Q_OBJECT
    ORVANE_APP_MODEL_OBSERVED_STATE(ORVANE_OBSERVED_PROPERTY)
    ORVANE_APP_MODEL_SETTINGS(ORVANE_SETTING_PROPERTY)

public:
    // One send being published: what its optimistic row showed and what the server's pages must
    // not undo meanwhile.
    struct SendPublication {
        QUuid intentID;
        ComposeTarget target;
        ChatMessage optimisticMessage;
        QSet<QString> knownOwnIDs;
        bool posting = false;
        QHash<QString, ChatMessage> held;
        QSet<QString> deletedIDs;
        bool invalidated = false;
    };
    struct MembersCacheEntry {
        Timestamp fetched;
        QList<ChatMember> members;
    };
    struct NotificationSettingsCacheEntry {
        Timestamp fetched;
        GoogleNotificationSettings value;
    };

    static constexpr double kDraftSaveDelaySeconds = 0.18;
    static constexpr double kInitialConnectRetryDelay = 5.0;
    static constexpr const char *kCachedAccountService = "Orvane.cachedAccount";
    static constexpr const char *kCachedAccountAccount = "lastAuthenticated";
    // Settings keys of the QA end-to-end cache key (Base64 of 32 bytes) and of Google Chat's web
    // origin; absent or unusable, the built-in values apply.
    static constexpr const char *kQAEndToEndCacheKeyKey = "QAEndToEndCacheKey";
    static constexpr const char *kGoogleChatWebOriginKey = "GoogleChatWebOrigin";
    static constexpr const char *kDefaultGoogleChatWebOrigin = "https://chat.google.com";
    static constexpr double kLongestConnectRetryDelay = 600.0;
    static constexpr double kPollingInterval = 30.0;
    // Read tasks that may work at once: each asks the server twice, and a restart's whole backlog
    // at once would hold every connection ahead of the selected conversation's own requests.
    static constexpr int kConcurrentReadSyncs = 4;

    explicit AppModel(AppModelEnvironment environment, QObject *parent = nullptr);
    // Releases what it holds; cancels no task, closes no cache and signs nothing out.
    ~AppModel() override;
    // What the model was made with.
    [[nodiscard]] const AppModelEnvironment &environment() const { return m_environment; }

    ORVANE_APP_MODEL_OBSERVED_STATE(ORVANE_OBSERVED_ACCESSORS)
    ORVANE_APP_MODEL_SETTINGS(ORVANE_SETTING_ACCESSORS)

    // --- Session guard and shared helpers ---

    // Whether work started under `session` may still write: no sign-out under way (unless
    // allowed), the same session and, when `repository` is given, the very same cache object.
    [[nodiscard]] bool isCurrent(qint64 session, const std::shared_ptr<EncryptedRepository> &repository,
                                 bool allowSigningOut = false) const;
    // Empties the per-session caches (read state, metadata, members, notification settings).
    // `keepCachedReadState` keeps the read marks and unread marks awaiting the server that
    // start-up's cached view read with the list it shows.
    void resetSessionCaches(bool keepCachedReadState = false);
    // The line that closes every start-up run, which ends its giving back of freed memory.
    void logStartupEnded();
    // Where a message would go: the account, the selected conversation and the open thread.
    [[nodiscard]] std::optional<ComposeTarget> composeTarget() const;
    [[nodiscard]] bool canSend() const;
    // The search fields as one filter.
    [[nodiscard]] SearchFilter searchFilter() const;
    // Later entries of a repeated id replace earlier ones.
    [[nodiscard]] static QHash<QString, Conversation> conversationsByID(const QList<Conversation> &conversations);
    [[nodiscard]] static std::optional<Conversation> conversation(const QString &id,
                                                                  const QList<Conversation> &conversations);

    // --- Launch: cached account, relay configuration, QA environment ---

    // The keychain record of the last signed-in account, read at start-up before any request.
    [[nodiscard]] KeychainItem cachedAccountItem() const;
    // Any failure reads as no cached account.
    [[nodiscard]] std::optional<ChatAccount> loadCachedAccount() const;
    // Writes the record, or deletes it for none. Throws KeychainError.
    void storeCachedAccount(const std::optional<ChatAccount> &account) const;
    // The relay's "Config/Relay.json": a JSON object of strings. Throws ConfigFile::ReadError
    // when no place has a readable file, JsonError when it is not an object of strings.
    [[nodiscard]] QHash<QString, QString> loadRelayConfiguration() const;
    // The places "Config/Relay.json" is looked for, in order.
    [[nodiscard]] QStringList relayConfigurationPaths() const;
    [[nodiscard]] bool isIsolatedQA() const;
    // The QA test conversation of "Config/TestSpace.json", with "--qa-space"; worked out once.
    [[nodiscard]] const std::optional<QString> &qaSpaceID();
    // The QA end-to-end cache folder: ORVANE_QA_DIRECTORY, else a new "OrvaneQA-<UUID>" in the
    // temporary folder; worked out once and not created here.
    [[nodiscard]] const QString &qaDirectory();

    // --- Change hooks and what they schedule ---

    // Saves the composer's draft 0.18 seconds after the last edit, unless suppressed or there is
    // no draft or cache; a new schedule replaces the pending one.
    void scheduleDraftSave();
    // Restarts the search of the cache with the current search fields, after one turn of the
    // event loop so that several writes in one turn search once.
    void scheduleLocalSearch();
    // The open thread's replies as rows, neither folded nor filtered.
    [[nodiscard]] QList<TimelineSnapshot::Row> threadRows() const;
    [[nodiscard]] static QList<ChatMember> replacingMembers(const QList<ChatMember> &members,
                                                            const QHash<QString, ChatMember> &replacements);

    // --- Drafts and send intents ---

    // The composer's contents for the current compose target, stamped now.
    [[nodiscard]] std::optional<ChatDraft> currentDraft() const;
    // The body of the debounced save.
    static QCoro::Task<void> debouncedDraftSave(QPointer<AppModel> model, qint64 session,
                                                std::shared_ptr<EncryptedRepository> repository, ChatDraft draft,
                                                CancelToken token);
    // Puts a stored draft (or nothing) in the composer without scheduling a save.
    void loadDraftIntoComposer(const std::optional<ChatDraft> &draft);
    // Gives confirmed messages that began as sends of this account their send's render id.
    void publishStoredSendIntents(const QList<SendIntent> &intents);
    // Marks the send publications of one conversation, or all, invalidated.
    void invalidateSendPublications(const std::optional<QString> &spaceID);
    // Stores the composer's draft at once. A failure shows on the issue line while the session
    // holds; false then, so that callers about to replace the composer can keep it instead.
    QCoro::Task<bool> saveDraftNow();
    // Stores the composer's draft when quitting; a failure reaches the caller.
    QCoro::Task<void> flushDraft();
    // Ends a selection's loading state, unless a newer selection, session or cache took over.
    void setSelectionLoading(qint64 session, const std::shared_ptr<EncryptedRepository> &repository,
                             qint64 selectionVersion, const std::optional<QString> &issue);
    // The composer's draft to store: none while the composer is still the empty stand-in for a
    // draft that could not be read, so that the stored one is not overwritten.
    [[nodiscard]] std::optional<ChatDraft> draftToStore() const;
    // Empties the composer in place of the current target's draft, which could not be read.
    void loadUnreadableDraft();
    // A send's optimistic row, and its one pending attachment when it carries a file.
    [[nodiscard]] ChatMessage optimisticMessage(const SendIntent &intent, ChatMessage::Delivery delivery) const;
    [[nodiscard]] static QList<MessageAttachment> pendingAttachments(const QUrl &fileURL, const SendIntent &intent);
    // The page to show in place of `local`, with this conversation's (or thread's) unconfirmed
    // local messages, publications in flight and unpublished pending sends.
    [[nodiscard]] QList<ChatMessage> mergeLocalSends(const QList<ChatMessage> &page, const QList<ChatMessage> &local,
                                                     const QString &conversationID,
                                                     const std::optional<QString> &threadID);
    // Writes `messages` unless it is the very list shown (the same storage, which the cache hands
    // back for a place whose rows did not change) and the timeline already shows it: writing it
    // again would rebuild every row of the timeline for nothing.
    void showMessages(QList<ChatMessage> messages);
    // Whether a page message shows beside the publication's optimistic row; the publication may
    // hold back the server's copy of the message it is posting.
    [[nodiscard]] bool shouldKeepLocalMessage(const ChatMessage &message, SendPublication &publication) const;
    // The messages the publication lets through, in their order.
    [[nodiscard]] QList<ChatMessage> filterLocalMessages(const QList<ChatMessage> &messages,
                                                         SendPublication &publication) const;

    // --- Local search ---

    // The body of the local search.
    static QCoro::Task<void> runLocalSearch(QPointer<AppModel> model, qint64 session,
                                            std::shared_ptr<EncryptedRepository> repository, SearchFilter filter,
                                            CancelToken token);
    // Clears a Boolean property (through its setter) unless the session moved on or sign-out began.
    void clearFlagIfCurrent(void (AppModel::*setter)(bool), qint64 session);
    // Asks Google for the first page of results for the search fields, or with `loadMore` for the
    // next page, one request at a time; a failure shows in the Google results (AppModel_ServerSearch.cpp).
    QCoro::Task<void> searchGoogle(bool loadMore);
    // The shown Google results with a further page: one copy per id (the page's), newest first.
    [[nodiscard]] static QList<ChatMessage> mergeSearchResults(const QList<ChatMessage> &shown,
                                                               const QList<ChatMessage> &page);

    // --- Conversation list ---

    // The local read rule: with a read mark taken here, a conversation stays unread only while
    // its newest root message (else its last activity) is later than the mark.
    [[nodiscard]] bool effectiveUnread(const Conversation &conversation) const;
    // Shows the cached list at start-up with the local read marks taken in.
    void mergeCachedConversations(QList<Conversation> cached, const QHash<QString, Timestamp> &readMarks);
    // The conversations made here that the server does not list yet, followed by the fetched
    // ones; rewrites "unlistedConversations".
    [[nodiscard]] QList<Conversation> applyConversationList(QList<Conversation> fetched);
    // The incoming conversations in their order, each merged with the entry of the same id among
    // `additional` and the held conversations (a held one wins). Assigns nothing.
    [[nodiscard]] QList<Conversation> mergeConversations(QList<Conversation> incoming,
                                                         const QList<Conversation> &additional = {}) const;
    // One incoming conversation merged with the held one of its id, if any.
    [[nodiscard]] Conversation mergedConversation(Conversation incoming, const Conversation *held) const;
    // What a merge reads of the model now, for a merge that runs elsewhere.
    [[nodiscard]] ConversationMergeInputs conversationMergeInputs(const QList<Conversation> &additional = {}) const;
    // mergeConversations away from the main thread, against what the model holds at the call;
    // should any of that change meanwhile, merged again here against what it holds then. Nothing
    // once the model is gone or `session` and `cache` are no longer current.
    [[nodiscard]] static QCoro::Task<std::optional<MergedConversations>>
    mergeConversationsInBackground(QPointer<AppModel> model, qint64 session, std::shared_ptr<EncryptedRepository> cache,
                                   QList<Conversation> incoming, QList<Conversation> additional = {});
    // Edits the conversation at `position` in place, keeping its id and place: the list's id
    // index stays and views can follow the one change (ConversationEdits); the views holding the
    // list lend it for the edit (ConversationListLoans).
    void editConversation(qsizetype position, const std::function<void(Conversation &)> &edit);
    // Keeps a conversation made here in the list until the server lists it.
    void rememberUnlistedConversation(const QString &conversationID);
    // Flips the favourite mark of a listed conversation and saves the list to the cache.
    void toggleFavorite(const QString &conversationID);
    // Resets the attachment previews and binds them again to the current account and back end.
    void resetAttachmentPreviews();

    // --- Sidebar order ---

    // The listed conversations' ids in the order the sidebar shows them, every space included.
    [[nodiscard]] QStringList sidebarEntries() const;
    // The unread conversation `offset` steps from `selectedID` in `order` (wrapping around); the
    // selected conversation keeps its place in the cycle. Nothing when no other one is unread.
    [[nodiscard]] static std::optional<QString> adjacentConversation(const QStringList &order,
                                                                     const QSet<QString> &unreadIDs,
                                                                     const std::optional<QString> &selectedID,
                                                                     int offset);
    // The conversation to select at start-up: the one last selected in this account while still
    // listed (never in the demo), else the first in sidebar order.
    [[nodiscard]] std::optional<QString> restoreLastSelection() const;
    // Selects, in a task nobody keeps, the unread conversation `offset` steps away in sidebar order.
    void selectAdjacentConversation(int offset);

    // --- Conversation list refresh ---

    // Fetches every page of the list, forgets the conversations that vanished, stores and shows
    // the merged list, and moves the selection off a vanished conversation. Throws the back end's
    // and the cache's errors, and CancellationError once the session, the cache or sign-out moved on.
    QCoro::Task<void> refreshConversationList(std::shared_ptr<EncryptedRepository> repository, qint64 session);
    // The first of `previousIDs` after `index`, wrapping around and skipping `index`, that survived.
    [[nodiscard]] static std::optional<QString> nextSurvivingConversation(qsizetype index,
                                                                         const QStringList &previousIDs,
                                                                         const QSet<QString> &surviving);
    // Creates a direct message or group, lists it at once until the server does, and selects it.
    // Throws the back end's errors, and CancellationError when the session moved on.
    QCoro::Task<void> createConversation(QList<ChatPerson> people);
    // Whether a live event may have changed which conversations are listed: a space or
    // subscription event, or a membership event naming a conversation not in the list.
    [[nodiscard]] bool eventNeedsReconciliation(const RelayEvent &event) const;
    // Seconds from the relay receiving the event until now.
    [[nodiscard]] double relayLatency(const RelayEvent &event) const;
    // Whether the message is the root of the given (root, thread version) pair.
    [[nodiscard]] static bool messageHasID(const ChatMessage &message, const std::pair<ChatMessage, QUuid> &root);

    // --- Conversation names ---

    // Restarts the background naming of direct messages and groups that carry a placeholder
    // title, at most four lookups at once, the selected conversation first. Google only.
    void resolveConversationNames();
    static QCoro::Task<void> resolveConversationNamesTask(QPointer<AppModel> model, qint64 session,
                                                          std::shared_ptr<ChatService> service,
                                                          std::shared_ptr<EncryptedRepository> repository,
                                                          QList<Conversation> candidates, CancelToken token);
    // Whether a conversation's title still waits for its members' names.
    [[nodiscard]] static bool needsResolvedName(const Conversation &conversation);
    // Writes a resolved name into the listed entry of its id; that entry, if listed.
    std::optional<Conversation> applyResolvedName(const Conversation &named);

    // --- Read state ---

    // Starts the synchronisation of a conversation's local read mark to the cache and the
    // server, unless one runs or nothing is left to do.
    void markRead(const QString &conversationID);
    // The body of one synchronisation: loops until the newest local mark is confirmed.
    static QCoro::Task<void> syncReadState(QPointer<AppModel> model, qint64 session,
                                           std::shared_ptr<EncryptedRepository> repository,
                                           std::shared_ptr<ChatService> service, QString conversationID,
                                           CancelToken token);

    // --- Orders of messages and conversations ---

    // A message that live sync fetched as newly created, with its conversation.
    struct IncomingMessage {
        ChatMessage message;
        Conversation conversation;
    };
    // Oldest first, then by id.
    [[nodiscard]] static bool messageOrder(const ChatMessage &a, const ChatMessage &b);
    // By the optimistic message's creation time only.
    [[nodiscard]] static bool publicationPrecedes(const SendPublication &a, const SendPublication &b);
    // By message order; the conversation plays no part.
    [[nodiscard]] static bool incomingPrecedes(const IncomingMessage &a, const IncomingMessage &b);
    // The selected conversation first, then the latest activity first.
    [[nodiscard]] bool nameResolutionPrecedes(const Conversation &a, const Conversation &b) const;
    // Conversations awaiting unread validation first, then the latest activity first.
    [[nodiscard]] bool sweepPrecedes(const Conversation &a, const Conversation &b) const;
    // A stable sort by the name-resolution order, keyed once per conversation so that 100,000 of
    // them sort within a frame.
    void sortForNameResolution(QList<Conversation> &conversations) const;
    // The ids of the conversations `isDue` picks, stably in sweep order, keyed once per conversation.
    [[nodiscard]] QStringList sweepOrder(const QList<Conversation> &conversations,
                                         const std::function<bool(const Conversation &)> &isDue) const;
    // The same with the ids awaiting unread validation given: for a thread other than the main one.
    [[nodiscard]] static QStringList sweepOrder(const QList<Conversation> &conversations,
                                                const QSet<QString> &awaitingValidation,
                                                const std::function<bool(const Conversation &)> &isDue);
    // Both lists by id, each id once (the second list's copy, else the first list's last), in
    // message order.
    [[nodiscard]] static QList<ChatMessage> mergeMessages(const QList<ChatMessage> &first,
                                                          const QList<ChatMessage> &second);
    [[nodiscard]] static QList<ChatMessage> messagesOfThread(const QList<ChatMessage> &messages,
                                                             const QString &threadID);
    // The first message whose id is the intent's id in upper-case UUID text.
    [[nodiscard]] static std::optional<qsizetype> indexOfMessage(const QUuid &intentID,
                                                                 const QList<ChatMessage> &messages);
    [[nodiscard]] static std::optional<qsizetype> indexOfIntent(const QUuid &id, const QList<SendIntent> &intents);

    // --- Selection, history, threads, identities, background upkeep ---

    // Selects a conversation: its cached draft and messages at once, then the server's page.
    QCoro::Task<void> selectConversation(QString conversationID);
    // Fetches the newest page of the selected conversation; dropped when the selection moved on.
    QCoro::Task<void> refreshSelectedConversation(QString conversationID, qint64 selectionVersion);
    // The next older page of the selected conversation, while a token is held.
    QCoro::Task<void> loadOlderMessages();
    // While the newest messages of the selected conversation are in view, marks it read through
    // its newest confirmed message.
    void markVisibleConversationRead();
    void markReadIfVisible(const QString &conversationID, Timestamp readThrough);
    // Restarts the pass that names the selected conversation's members and senders.
    void restartIdentityResolution();
    static QCoro::Task<void> resolveIdentities(QPointer<AppModel> model, QString conversationID,
                                               std::shared_ptr<EncryptedRepository> repository,
                                               std::shared_ptr<ChatService> service, qint64 session,
                                               qint64 selectionVersion, CancelToken token);
    // The in-memory steps of an identity pass: one identity per member and named sender, applied
    // to the members, the message lists, the thread's root and the conversation's avatar people
    // and stand-in title. Returns the identities.
    QHash<QString, ChatMember> applyIdentities(const QString &conversationID, const QList<ChatMember> &members,
                                               const QList<ChatMessage> &senders);
    // Restarts the 30-second polling.
    void startPolling();
    static QCoro::Task<void> runPolling(QPointer<AppModel> model, CancelToken token);
    // Drops the in-memory content of every held conversation whose cached access expired.
    QCoro::Task<void> checkSelectedAccess();
    // The resource names the events mention, in order, duplicates kept.
    [[nodiscard]] static QStringList resourceNames(const QList<RelayEvent> &events);
    // Restarts the sweep over the conversations' metadata (Google only).
    void startMetadataSweep();
    static QCoro::Task<void> runMetadataSweep(QPointer<AppModel> model, QStringList conversationIDs, qint64 session,
                                              std::shared_ptr<EncryptedRepository> repository,
                                              std::shared_ptr<ChatService> service, CancelToken token);
    // Removes one conversation's messages from every in-memory place.
    void dropConversationContent(const QString &conversationID);
    // Removes one message deleted on the server from every in-memory place.
    void applyDeletedMessages(const QString &messageID);

    // --- Send publications (AppModel_SendPublications.cpp) ---

    // Shows a send's optimistic message (delivery sending) in the open lists and records its
    // publication.
    void publishOptimisticMessage(const SendIntent &intent);
    // Puts the intent in pendingOperations in creation order, or removes it once confirmed.
    void upsertPendingOperation(const SendIntent &intent);
    void markOptimisticMessage(const QUuid &intentID, ChatMessage::Delivery delivery);
    // Ends a publication's posting: the server's message (when given) takes the optimistic row's
    // place under its render id, and the own messages held back meanwhile are shown.
    void applyConfirmedSend(const QUuid &intentID, const std::optional<ChatMessage> &message);
    // None for a message that is not a pending send.
    [[nodiscard]] std::optional<PendingSendControlState> pendingSendControlState(const QString &messageID) const;
    [[nodiscard]] static bool isConfirmedOwnMessage(const ChatMessage &message, const SendIntent &intent);
    [[nodiscard]] static bool matchesIntentID(const QString &messageID, const QUuid &intentID);
    // Removes every trace of a send from pendingOperations, messages and threadMessages.
    void removePendingSend(const QUuid &intentID);

    // --- Sending (AppModel_Sending.cpp, AppModel_SendFailure.cpp) ---

    // The whole road of one send; never throws. `fromComposer`: the composer's own send, which
    // empties the composer and records the intent before it waits.
    QCoro::Task<void> perform(SendIntent intent, bool fromComposer);
    // The size and digest of a file, worked out off the main thread.
    static QCoro::Task<FileFingerprint> fingerprintStagedFile(QUrl fileURL);
    // What one send keeps while it runs (AppModelSendRun.h).
    struct SendRun;
    // The awaited steps of a send, in their order.
    enum class SendStep {
        record,
        fingerprint,
        storeFingerprint,
        waitForPrevious,
        storeQueued,
        readGeneration,
        storeBeforeTransfer,
        storeUploading,
        upload,
        storeUpload,
        storePosting,
        post,
        storeConfirmed,
        storeMessage,
    };
    // Told of each step just before a send awaits it; what it throws fails that step. Lets the
    // tests stop a send at any step, or end the process there.
    std::function<void(SendStep)> sendStepObserver;

    // --- Pending sends (AppModel_PendingSends.cpp) ---

    // Starts the offline queue's drain in a task of its own that nobody keeps.
    void drainOfflineQueueTask();
    // Sends the prepared intents again, each conversation's in order, while online.
    QCoro::Task<void> drainOfflineQueue();
    // The prepared intents of `account` the drain may send, in pendingOperations order.
    [[nodiscard]] QList<SendIntent> resendableIntents(const ChatAccount &account) const;
    [[nodiscard]] static std::map<QString, QList<SendIntent>> groupByConversation(const QList<SendIntent> &intents);
    QCoro::Task<void> resendConversationQueue(QList<SendIntent> intents);
    // The pending send's controls: send it again, or recover one whose file was never recorded.
    QCoro::Task<void> retry(QUuid intentID);
    // Puts a send whose file was never recorded back into a draft of its target.
    QCoro::Task<void> recover(SendIntent intent);
    // Gives a pending send up; its text goes back to the composer or onto the clipboard.
    QCoro::Task<void> discard(QUuid intentID);

    // --- Editing, deleting, downloading ---

    // Sends `editingText` as the new text of `editCandidate`, stores and shows the edited message,
    // then clears the candidate. The back end's and the cache's errors reach the caller.
    QCoro::Task<void> commitEdit();
    // Deletes one of the user's own messages on the server and in the cache; a root that keeps
    // replies stays as a placeholder. Failures show on the issue line.
    QCoro::Task<void> confirmDelete(ChatMessage message);
    // Saves an attachment where the user chooses, and opens it afterwards when asked; a Drive
    // attachment opens in the browser instead. Failures show on the issue line.
    QCoro::Task<void> download(MessageAttachment attachment, bool open);

    // --- Reactions ---

    // Adds the user's reaction with `emoji` to the message, or removes it when the user has it
    // already, then shows the server's copy of the message; nothing changes before it arrives. One
    // toggle per message at a time; a failure shows on the issue line.
    QCoro::Task<void> toggleReaction(QString emoji, ChatMessage message);
    // The last step of every toggle: its message leaves reactingMessageIDs.
    void endReaction(const QString &messageID);
    // One page of the people who reacted to the message with `emoji`, through reactionDetails,
    // while the conversation's cached access holds. Throws ChatError::authentication without a
    // session, ChatError::unsupported once the access expired, and CancellationError when `token`
    // is cancelled or the session, cache or access changed while it waited.
    QCoro::Task<Page<ReactionParticipant>> reactionParticipants(ChatMessage message, QString emoji,
                                                                std::optional<QString> cursor, CancelToken token);

    // --- Escape and threads ---

    // Closes one level: the search, else the open thread (in a task, returning at once), else the
    // issue line. Returns whether the key press was used.
    bool handleEscape();
    // Saves the composer, switches to the thread of `root` with its own draft, then shows its
    // newest replies. Only a root of the selected conversation opens.
    QCoro::Task<void> openThread(ChatMessage root);
    // The next older page of the open thread's replies, one load at a time.
    QCoro::Task<void> loadOlderThreadReplies();
    // Saves the thread's draft, closes the thread and puts the conversation's draft back.
    QCoro::Task<void> closeThread();
    // Starts closeThread() in a task that nobody keeps or waits for.
    void startClosingThread();

    // --- Live sync (LiveSync/) ---

    // One relay batch being applied, with what its phases found (LiveSync/RelayBatchRun.h).
    struct RelayBatchRun;
    // Restarts live sync for the open cache, outside the demo: a relay client for the session and
    // the loop that polls it, replacing the running loop.
    void startLiveSync();
    // The relay client's tokens of the signed-in user, while the session and the cache it was made
    // for stay; ChatError::authentication otherwise.
    [[nodiscard]] std::function<QCoro::Task<RelayTokens>(CancelToken)> relayToken(
        qint64 session, const std::shared_ptr<EncryptedRepository> &repository);
    // Prepares, polls, applies, stores the cursor and paces, until the session moves on, the
    // relay client stops or the token is cancelled. Never throws.
    static QCoro::Task<void> runLiveSync(QPointer<AppModel> model, qint64 session,
                                         std::shared_ptr<EncryptedRepository> repository,
                                         std::shared_ptr<RelayClient> relay, CancelToken token);
    // Applies one batch in phases. Throws CancellationError once the session guard fails,
    // ChatError::authentication without a back end, and what its phases pass on; what was done
    // stays done and the loop asks for the same events again.
    QCoro::Task<void> applyRelayBatch(RelayBatch batch, std::shared_ptr<EncryptedRepository> repository,
                                      qint64 session);
    // The events of new messages, in order.
    [[nodiscard]] static QList<RelayEvent> createdMessageEvents(const QList<RelayEvent> &events);
    [[nodiscard]] bool batchNeedsReconciliation(const QList<RelayEvent> &events) const;
    // Whether the conversation list holds this id, through the list's id index.
    [[nodiscard]] bool containsConversation(const QString &id) const;
    // The first position of the id in the conversation list, through the list's id index.
    [[nodiscard]] std::optional<qsizetype> conversationPosition(const QString &id) const;
    // The selected conversation as listed, through the list's id index; none when it is not listed.
    [[nodiscard]] const Conversation *selectedConversation() const;
    // That index of `conversations()`, kept across edits that move and rename nothing.
    [[nodiscard]] const ConversationIndex &conversationIndex() const;
    // Whether a refetched message is handed to the notifications.
    [[nodiscard]] bool isRelayAlertCandidate(const RelayBatchRun &run, const QString &name,
                                             const ChatMessage &message) const;

    // --- Notifications ---

    // Decides for each message of a relay batch whether it alerts, and posts those that do.
    // Throws CancellationError once the session guard fails.
    QCoro::Task<void> notifyIncomingMessages(QList<IncomingMessage> messages,
                                             std::shared_ptr<GoogleChatService> google,
                                             std::shared_ptr<EncryptedRepository> repository, qint64 session);
    // What one request about a space brought: a settings request fills `settings`, a last-read
    // request `lastRead`; both stay empty when the request failed.
    struct SpaceAlertState {
        QString spaceID;
        std::optional<GoogleNotificationSettings> settings;
        std::optional<Timestamp> lastRead;
    };
    // Asks Google side by side for the settings of every space that `cached` lacks and for each
    // space's last-read time, and takes the answers in as they come: settings into `cached` and
    // the model's settings cache, times into `lastRead`.
    static QCoro::Task<void> fetchSpaceAlertState(QPointer<AppModel> model, TaskGroup<SpaceAlertState> &group,
                                                  QStringList spaces,
                                                  QHash<QString, GoogleNotificationSettings> &cached,
                                                  QHash<QString, Timestamp> &lastRead,
                                                  std::shared_ptr<GoogleChatService> google);
    static QCoro::Task<SpaceAlertState> fetchSpaceNotificationSetting(QString spaceID,
                                                                      std::shared_ptr<GoogleChatService> google,
                                                                      CancelToken token);
    static QCoro::Task<SpaceAlertState> fetchSpaceLastReadTime(QString spaceID,
                                                               std::shared_ptr<GoogleChatService> google,
                                                               CancelToken token);

    // --- Start-up, session and connection ---

    // Brings the model to life, once: the QA checks, the network and system watchers, then the
    // demo, or the Google client when a stored sign-in can be restored.
    QCoro::Task<void> start();
    // What start-up goes on with, chosen from the launch and the stored sign-in.
    struct StartChoice {
        enum class Path { qaStopped, demo, restoreFailed, signedOut, restored };
        Path path = Path::signedOut;
        std::exception_ptr restoreFailure;
        // The last account's, with a restored sign-in.
        std::optional<ChatAccount> cachedAccount;
    };
    // Makes start-up's choice now and begins opening and reading the cache start-up will show
    // first, so that the window is built meanwhile; start() goes on with both. Nothing once
    // start-up has begun or was begun.
    void beginStart();
    // What start-up showed from an account's cache before its back end was ready: the open cache,
    // the selection version it left, and the conversation it opened, if any.
    struct CachedStart {
        std::shared_ptr<EncryptedRepository> cache;
        qint64 selection = 0;
        std::optional<QString> opened;
    };
    // Opens the account's cache and shows its conversations, pending sends and the conversation
    // to open at start-up, all from the cache; with no back end set, nothing is asked of a server.
    // Nothing once sign-out or a newer session took over during a wait. Throws what opening and
    // reading the cache throw.
    QCoro::Task<std::optional<CachedStart>> showCachedStart(ChatAccount account, std::optional<QString> directory,
                                                           std::optional<QByteArray> key);
    // Turns the current back end into a running session: account, cache, cached state, every
    // conversation page, selection and background work. Never throws; a failure is shown and
    // retried, a run overtaken by a newer one or by sign-out stops silently. After start-up's
    // cached view, the run goes on with the cache that view opened while it is still the
    // model's and the account's, and keeps the conversation it opened when the rules still choose it.
    QCoro::Task<void> bootstrap(std::optional<CachedStart> cachedStart = std::nullopt);
    // After a failure, outside the demo: bootstraps again after the current delay, which doubles
    // up to 600 seconds. Replaces a pending retry.
    void scheduleConnectRetry();
    static QCoro::Task<void> runConnectRetry(QPointer<AppModel> model, double delay, qint64 session,
                                             CancelToken token);
    // What the network monitor reported.
    QCoro::Task<void> pathDidUpdate(Reachability::Status status);
    // Back online, or awake: bootstraps or refreshes, then drains the offline queue.
    QCoro::Task<void> onlineStateChanged();
    void systemDidWake();
    // Closes the cache in the application's last moments.
    void applicationWillTerminate();
    // Hands every locally read conversation to its read-state sync.
    void flushReadState();
    // The Refresh command: reconnects after a failed bootstrap, else refreshes the selection.
    QCoro::Task<void> refresh();
    QCoro::Task<void> startDemo();
    // Signs in with the browser and starts the new Google session; reports in the issue line.
    QCoro::Task<void> signIn();
    // The Google client's token provider and rejection callback; both hold the model weakly.
    [[nodiscard]] std::function<QCoro::Task<QString>()> googleAccessToken() const;
    [[nodiscard]] std::function<QCoro::Task<>()> googleTokenRejected() const;
    // Ends the session and removes its local data; no failure stops it.
    QCoro::Task<void> signOut();
    // Deletes every cached message of the account, keeping drafts, conversations and sends.
    QCoro::Task<void> clearMessageCache();
    // Opens the message's conversation, or the selected one, in Google Chat on the web.
    void openInGoogleChat(const std::optional<ChatMessage> &message = std::nullopt);
    // Google Chat's web address of a conversation id; none for an id without a usable last
    // segment. The segment is one percent-encoded path segment.
    [[nodiscard]] std::optional<QUrl> googleChatWebAddress(const QString &conversationID) const;
    // The key of the QA end-to-end cache: the setting, else the built-in 32 bytes.
    [[nodiscard]] QByteArray qaEndToEndCacheKey() const;
    // Google Chat's web origin: the setting when it is an https origin, else the built-in one.
    [[nodiscard]] QUrl googleChatWebOrigin() const;

    // --- Composer commands, attaching, opening the search ---

    // Runs a draft that starts with "/" as a command (AppModel_ComposerCommands.cpp). True when the
    // draft was a command, or was swallowed, and must not be sent.
    bool runComposerCommand();
    // Asks for one file and stages it, when a listed conversation is selected and the compose
    // target is still the same when the answer comes (AppModel_AttachmentStaging.cpp).
    void chooseAttachment();
    // Stages exactly one valid file for the composer; true when it did.
    bool stageAttachments(const QList<QUrl> &urls);
    // Shows the search of the selected conversation, or of all (AppModel_SearchView.cpp).
    void openSearch(bool allConversations);
    // Shows a search result in the message context at once, then the server's current copy of it
    // while it is still the one shown; a failure goes to the issue line.
    QCoro::Task<void> openRemoteResult(ChatMessage message);
    // Whether the desktop shell can show `window`; every way into a window follows this.
    [[nodiscard]] bool canShow(AppWindow window) const { return m_environment.windows.testFlag(window); }
    // A command that opens a window is offered only while that window can show.
    [[nodiscard]] bool offersCommand(ComposerCommand command) const;
    // The composer's send (AppModel_Sending.cpp): a recognised command runs; otherwise the
    // composer's text and file are sent to the compose target.
    QCoro::Task<void> send();
    // Starts send() in a task that nobody keeps or waits for.
    void startSending();

    // --- Observed state: the list above; stored state below ---

    // Sends: publications by intent, and per conversation the send the next one waits for.
    QHash<QUuid, SendPublication> sendPublications;
    std::map<QString, std::shared_ptr<SendTail>> sendTails;
    // Pending sends that recovery or discard are settling with the cache: no send may start them.
    QSet<QUuid> settlingSends;
    // Set just before a send's edit of `messages` that the timeline can follow in place, and taken
    // by the change hook; when it answers false the timeline is built anew.
    std::function<bool(TimelineSnapshot &)> timelineStep;
    // A confirmed send's render id names a row the timeline was not built with: the next change
    // builds the timeline anew, as that row must take it.
    bool timelineRenderIDsStale = false;
    // The timelines of the conversations the selection left last.
    RecentTimelines recentTimelines;
    QUuid threadVersion = QUuid::createUuid();
    // Grows, wrapping around, with every write of the composer's text or file.
    quint64 composerRevision = 0;
    // The target whose draft could not be read, and the composer's revision when it was emptied
    // in its place.
    struct UnreadableDraft {
        ComposeTarget target;
        quint64 revision = 0;
    };
    std::optional<UnreadableDraft> unreadableDraft;

private:
    // First: the settings and the owned services are made from it.
    const AppModelEnvironment m_environment;
    ORVANE_APP_MODEL_OBSERVED_STATE(ORVANE_OBSERVED_STORAGE)
    ORVANE_APP_MODEL_SETTINGS(ORVANE_SETTING_STORAGE)

public:
    // The owned services, made with the model and kept for its whole life.
    const std::unique_ptr<AuthService> auth;
    const std::unique_ptr<AttachmentPreviewController> attachments;
    const std::unique_ptr<ReactionDetailsStore> reactionDetails;

    // The session's back end and cache, replaced while calls are suspended: tasks hold copies.
    std::shared_ptr<ChatService> service;
    std::shared_ptr<EncryptedRepository> repository;
    qint64 selectionVersion = 0;
    // Whether the application is the active one; the desktop shell puts in its own answer.
    std::function<bool()> isApplicationActive = [] { return true; };

    // Read state, per conversation id.
    QHash<QString, Timestamp> locallyReadThrough;
    QHash<QString, Timestamp> persistedReadThrough;
    QHash<QString, Timestamp> confirmedReadThrough;
    std::map<QString, TaskHandle> readTasks;
    // Slots the read tasks take turns on, so a flush of every cached mark does not ask the cache
    // and the server for all of them at once.
    const std::unique_ptr<ConcurrencyLimiter> readSyncSlots;

    // Background tasks; a cancelled task keeps its handle unless said otherwise.
    std::optional<TaskHandle> identityTask;
    std::optional<TaskHandle> draftTask;
    std::optional<TaskHandle> searchTask;
    std::optional<TaskHandle> pollingTask;
    std::optional<TaskHandle> inventoryMetadataTask;
    std::optional<TaskHandle> conversationNamesTask;

    // Live sync.
    std::shared_ptr<RelayClient> relay;
    std::optional<TaskHandle> relayTask;
    bool relayHealthy = false;
    std::optional<QString> relayInviteNotice;
    // Live sync's own line while it is down for another reason (unavailable, reconnecting, needing
    // attention); none before its first word. A refresh of the selection shows it too, so that the
    // status stays on one line for as long as live sync stays in one state.
    std::optional<QString> relayOutageStatus;
    Timestamp lastReconciliation = Timestamp::distantPast();
    Timestamp relayStartedAt;
    Timestamp lastFullMetadataSweep = Timestamp::distantPast();
    QHash<QString, Timestamp> metadataCheckedActivity;
    QSet<QString> pendingUnreadValidation;
    QHash<QString, MembersCacheEntry> membersCache;
    bool missedEventsPending = false;
    bool missedEventsCacheCleared = false;
    QHash<QString, NotificationSettingsCacheEntry> notificationSettingsCache;
    // The open thread's root as it was before live sync put the access placeholder over it, with
    // the thread version; a retried batch restores this rather than the placeholder.
    std::optional<std::pair<ChatMessage, QUuid>> rootBeforeAccessPlaceholder;
    // Ids to positions of `conversations`, rebuilt when first asked after the list changed.
    const std::unique_ptr<ConversationPositions> conversationPositions;
    // The list's changes, and which conversations single edits changed.
    ConversationEdits conversationEdits;
    // The views that keep the list, lending it for edits in place.
    ConversationListLoans conversationListLoans;

    // Connecting and retrying.
    std::optional<TaskHandle> connectRetryTask;
    double connectRetryDelay = kInitialConnectRetryDelay;
    bool connectFailed = false;
    double cursorRejectedDelay = kInitialConnectRetryDelay;

    // While set, composer writes schedule no draft save.
    bool suppressDraftSave = false;
    bool started = false;
    // The network monitor and the watcher of wakes and quitting, started by start-up.
    const std::unique_ptr<Reachability> network;
    const std::unique_ptr<SystemEvents> systemEvents;
    // Grows with every start-up run, sign-in and sign-out; see isCurrent().
    qint64 sessionVersion = 0;
    // Set by a QA scale start until sign-out.
    std::optional<QAScaleSeed> qaSeed;
    std::optional<QString> selectionIssue;

Q_SIGNALS:
    ORVANE_APP_MODEL_OBSERVED_STATE(ORVANE_OBSERVED_SIGNAL)
    ORVANE_APP_MODEL_SETTINGS(ORVANE_OBSERVED_SIGNAL)

private:
    // Change hooks of the observed state (AppModel_ChangeHooks.cpp).
    void accountDidChange(const std::optional<ChatAccount> &previous);
    void messagesDidChange();
    void composerDidChange();
    void paletteDidChange(bool previous);
    void windowFlagDidChange();
    void applyLightTheme();
    void applyDarkTheme();
    void noHook() {}

    [[nodiscard]] static bool stillResolving(const QPointer<AppModel> &model, qint64 session,
                                             const std::shared_ptr<EncryptedRepository> &repository,
                                             const CancelToken &token);

    template <typename T, typename Usable>
    [[nodiscard]] T readSetting(const QString &key, T fallback, Usable usable) const {
        return usable(settings::read(*m_environment.defaults, key, fallback).value_or(fallback));
    }
    template <typename Hook, typename T>
    void runHook(Hook hook, const T &previous);
    template <typename Hook, typename T>
    void editInPlace(T &stored, const std::function<void(T &)> &edit, Hook hook);

    [[nodiscard]] QString temporaryDirectory() const;

    // The send pipeline's steps and failure path (AppModel_Sending.cpp, AppModel_SendFailure.cpp).
    static QCoro::Task<void> runSendSteps(SendRun &run, std::shared_ptr<SendTail> previous);
    static QCoro::Task<void> finishFailedSend(SendRun &run, std::exception_ptr error);
    static void closeSend(SendRun &run);

    // Session start-up internals (AppModel_Bootstrap.cpp, AppModel_ConnectRetry.cpp).
    struct BootstrapRun;
    static QCoro::Task<bool> bootstrapAccount(BootstrapRun &run);
    static QCoro::Task<bool> bootstrapCache(BootstrapRun &run);
    static QCoro::Task<bool> bootstrapConversationList(BootstrapRun &run);
    // Shows the collected pages merged away from the main thread; false once the run is stale.
    static QCoro::Task<bool> showMergedConversations(BootstrapRun &run, QList<Conversation> collected,
                                                     QList<Conversation> additional = {});
    // Whether the list shown is what merging the collected pages once more would give.
    static QCoro::Task<bool> isShownListFinal(BootstrapRun &run, QList<Conversation> collected);
    static QCoro::Task<bool> bootstrapSeedingAndSelection(BootstrapRun &run);
    // Opens the conversation the run restores; one the cached view already shows only takes the
    // server's page.
    static QCoro::Task<void> openRestoredConversation(BootstrapRun &run, QString conversationID);
    static QCoro::Task<void> bootstrapFailed(QPointer<AppModel> model, std::exception_ptr error, qint64 session);
    // The phases of a relay batch, in their order (LiveSync/AppModel_Relay*.cpp).
    static void logRelayLatencies(const AppModel &model, const QList<RelayEvent> &events);
    static QCoro::Task<void> resetMissedEvents(RelayBatchRun &run);
    static QCoro::Task<void> reconcileForRelayBatch(RelayBatchRun &run);
    static QCoro::Task<void> classifyRelayEvents(RelayBatchRun &run);
    static QCoro::Task<void> revokeSpaceAccess(RelayBatchRun &run, QString spaceID);
    static QCoro::Task<void> deleteRelayMessage(RelayBatchRun &run, QString messageID);
    static QCoro::Task<void> refetchChangedMessages(RelayBatchRun &run);
    static QCoro::Task<void> updateConversationForMessage(RelayBatchRun &run, QString spaceID, QString name,
                                                         ChatMessage message);
    static QCoro::Task<void> revalidateChangedSpaces(RelayBatchRun &run);
    static QCoro::Task<void> followUpRelayBatch(RelayBatchRun &run);
    // Opens an account's cache away from the main thread, with the model's keychain and clock.
    [[nodiscard]] QCoro::Task<std::shared_ptr<EncryptedRepository>>
    openCache(QString accountID, std::optional<QString> directory, std::optional<QByteArray> key) const;
    [[nodiscard]] EncryptedRepositoryEnvironment cacheEnvironment() const;
    [[nodiscard]] StartChoice chooseStart();
    // The synthetic workspace's file in a QA scale run.
    [[nodiscard]] std::optional<QString> qaScalePath() const;
    // Begins start-up's read of the account's cache (see openCache); the read is the model's
    // until start-up or sign-out takes it over.
    void beginStartCacheRead(QString accountID, std::optional<QString> directory, std::optional<QByteArray> key);
    // Start-up's read of that cache: the one begun, or a new one once any other has ended.
    [[nodiscard]] QCoro::Task<std::shared_ptr<EncryptedRepositoryStartRead>>
    readCacheForStart(QString accountID, std::optional<QString> directory, std::optional<QByteArray> key);
    [[nodiscard]] std::shared_ptr<ChatService> makeGoogleService() const;
    // The last step of sign-out: the session's state back to its empty form.
    void resetSignedOutState(bool keychainFailed);
    // Shows the cache's send intents: all of them published, the unconfirmed ones as pending.
    void showStoredSendIntents(const QList<SendIntent> &intents);
    // The conversations of the collected pages that the QA test space lets through.
    [[nodiscard]] QList<Conversation> qaFiltered(QList<Conversation> conversations);

    // Made by beginStart() for start() to go on with.
    std::optional<StartChoice> m_startChoice;
    // Start-up's cache read until start-up has shown it or a sign-out took it over.
    std::shared_ptr<StartCacheRead> m_startCacheRead;
    // Start-up makes and drops long lists on the pool; to the run's end once a cached list was shown.
    FreedHeapMemoryRelease m_startupHeapRelease{std::chrono::milliseconds(100), std::chrono::seconds(60)};
    std::optional<std::optional<QString>> m_qaSpaceID;
    std::optional<QString> m_qaDirectory;
    // Gives the Google client tokens while the model exists; the client holds it weakly.
    const std::shared_ptr<GoogleTokenProvider> m_googleTokens;
};

// A map from each distinct key to the value of its first pair.
[[nodiscard]] QHash<QString, QString> firstWinsLookup(const QList<QPair<QString, QString>> &pairs);

#undef ORVANE_OBSERVED_PROPERTY
#undef ORVANE_SETTING_PROPERTY
#undef ORVANE_OBSERVED_ACCESSORS
#undef ORVANE_SETTING_ACCESSORS
#undef ORVANE_OBSERVED_SIGNAL
#undef ORVANE_OBSERVED_STORAGE
#undef ORVANE_SETTING_STORAGE

} // namespace orvane
