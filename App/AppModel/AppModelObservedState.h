#pragma once

#include "App/AppModel/Timeline/TimelineSnapshot.h"
#include "Chat/ChatAccount.h"
#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/Conversation.h"
#include "Chat/SendIntent.h"
#include "Platform/Timestamp.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace orvane {

// Message id to render id (a type name, since a macro argument cannot hold its comma).
using RenderIDMap = QHash<QString, QString>;

} // namespace orvane

// The observed state of AppModel, declared once. Each entry makes the property's storage, its
// getter, its setter `setName`, its in-place edit `editName`, its signal `nameChanged()` and its
// Q_PROPERTY. Columns: name, Name, type, initial value, compare rule, change hook.
//
// Compare rule: `compared` notifies only when the written value differs from the stored one (see
// ObservedEquality.h); `always` notifies on every write. In-place edits always notify.
// Change hook: runs after every write and every in-place edit, equal or not, after the value is
// stored and before the signal; `noHook` for none. A hook either takes nothing or the previous
// value. The settings follow in AppModelSettings.h.
#define ORVANE_APP_MODEL_OBSERVED_STATE(X)                                                                     \
    X(account, Account, std::optional<ChatAccount>, std::nullopt, compared, accountDidChange)                   \
    X(conversations, Conversations, QList<Conversation>, {}, compared, noHook)                                  \
    X(selectedID, SelectedID, std::optional<QString>, std::nullopt, compared, noHook)                          \
    X(messageRenderIDs, MessageRenderIDs, RenderIDMap, {}, compared, noHook)                                    \
    X(inFlightSends, InFlightSends, QSet<QUuid>, {}, compared, noHook)                                          \
    X(messages, Messages, QList<ChatMessage>, {}, compared, messagesDidChange)                                  \
    X(timeline, Timeline, TimelineSnapshot, {}, always, noHook)                                                 \
    X(isViewingLatestMessages, IsViewingLatestMessages, bool, false, compared, noHook)                          \
    X(isLoadingConversation, IsLoadingConversation, bool, false, compared, noHook)                              \
    X(conversationSelectionRevision, ConversationSelectionRevision, qint64, 0, compared, noHook)                \
    X(thread, Thread, std::optional<ChatMessage>, std::nullopt, compared, noHook)                               \
    X(threadMessages, ThreadMessages, QList<ChatMessage>, {}, compared, noHook)                                 \
    X(threadOlderToken, ThreadOlderToken, std::optional<QString>, std::nullopt, compared, noHook)              \
    X(loadingOlderThread, LoadingOlderThread, bool, false, compared, noHook)                                    \
    X(draftText, DraftText, QString, {}, compared, composerDidChange)                                           \
    X(stagedFile, StagedFile, std::optional<QUrl>, std::nullopt, compared, composerDidChange)                  \
    X(isDemo, IsDemo, bool, false, compared, noHook)                                                            \
    X(busy, Busy, bool, false, compared, noHook)                                                                \
    X(signingOut, SigningOut, bool, false, compared, noHook)                                                    \
    X(online, Online, bool, true, compared, noHook)                                                             \
    X(status, Status, QString, QStringLiteral("Connecting…"), compared, noHook)                                \
    X(issue, Issue, std::optional<QString>, std::nullopt, compared, noHook)                                    \
    X(palette, Palette, bool, false, compared, paletteDidChange)                                                \
    X(performanceRevision, PerformanceRevision, qint64, 0, compared, noHook)                                    \
    X(performanceDrawNames, PerformanceDrawNames, QStringList, {}, compared, noHook)                            \
    X(searchVisible, SearchVisible, bool, false, compared, windowFlagDidChange)                                 \
    X(searchText, SearchText, QString, {}, compared, scheduleLocalSearch)                                       \
    X(searchSpace, SearchSpace, std::optional<QString>, std::nullopt, compared, noHook)                        \
    X(searchAttachments, SearchAttachments, bool, false, compared, scheduleLocalSearch)                         \
    X(searchLinks, SearchLinks, bool, false, compared, scheduleLocalSearch)                                     \
    X(searchSender, SearchSender, QString, {}, compared, scheduleLocalSearch)                                   \
    X(searchAfter, SearchAfter, std::optional<Timestamp>, std::nullopt, compared, scheduleLocalSearch)         \
    X(searchBefore, SearchBefore, std::optional<Timestamp>, std::nullopt, compared, scheduleLocalSearch)       \
    X(cachedResults, CachedResults, QList<ChatMessage>, {}, compared, noHook)                                   \
    X(remoteResults, RemoteResults, QList<ChatMessage>, {}, compared, noHook)                                   \
    X(remoteSearchState, RemoteSearchState, QString, QStringLiteral("Press Return to search Google"), compared, \
      noHook)                                                                                                   \
    X(searchingGoogle, SearchingGoogle, bool, false, compared, noHook)                                          \
    X(remoteSearchError, RemoteSearchError, std::optional<QString>, std::nullopt, compared, noHook)            \
    X(remoteSearchToken, RemoteSearchToken, std::optional<QString>, std::nullopt, compared, noHook)            \
    X(selectedSearchMessage, SelectedSearchMessage, std::optional<ChatMessage>, std::nullopt, compared, noHook) \
    X(olderToken, OlderToken, std::optional<QString>, std::nullopt, compared, noHook)                          \
    X(meetingSheet, MeetingSheet, bool, false, compared, windowFlagDidChange)                                   \
    X(composerHelp, ComposerHelp, bool, false, compared, noHook)                                                \
    X(joinSheet, JoinSheet, bool, false, compared, windowFlagDidChange)                                         \
    X(newDMSheet, NewDMSheet, bool, false, compared, windowFlagDidChange)                                       \
    X(deleteCandidate, DeleteCandidate, std::optional<ChatMessage>, std::nullopt, compared, noHook)            \
    X(editCandidate, EditCandidate, std::optional<ChatMessage>, std::nullopt, compared, noHook)                \
    X(editingText, EditingText, QString, {}, compared, noHook)                                                  \
    X(pendingOperations, PendingOperations, QList<SendIntent>, {}, always, noHook)                              \
    X(focusComposer, FocusComposer, QUuid, QUuid::createUuid(), compared, noHook)                               \
    X(members, Members, QList<ChatMember>, {}, compared, noHook)                                                \
    X(reactionPickerMessageID, ReactionPickerMessageID, std::optional<QString>, std::nullopt, compared, noHook) \
    X(reactingMessageIDs, ReactingMessageIDs, QSet<QString>, {}, compared, noHook)                              \
    X(sidebarHeldUnreadID, SidebarHeldUnreadID, std::optional<QString>, std::nullopt, compared, noHook)
