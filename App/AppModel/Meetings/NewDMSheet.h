#pragma once

#include "Chat/ChatPerson.h"
#include "Platform/CancelToken.h"
#include "Platform/TaskHandle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvane {

class AppModel;
class Clock;

// One opening of the sheet that starts a direct message (one other person) or a group (two to 49
// other people): the people picked from a directory lookup that runs while typing, or from a typed
// address. Creating goes through the model, which also selects the new conversation.
//
// The lookup belongs to the sheet and ends with it (close()). A creation does not: it holds the
// object (a shared_ptr) until the model answers, so the view keeps one and never is touched by it.
// Main thread only.
class NewDMSheet final : public QObject, public std::enable_shared_from_this<NewDMSheet> {
    Q_OBJECT

public:
    static constexpr qsizetype kMostOtherPeople = 49;
    // The pause after the last keystroke before the directory is asked.
    static constexpr double kLookupDelay = 0.3;

    NewDMSheet(AppModel &model, Clock &clock);
    ~NewDMSheet() override;

    [[nodiscard]] const QString &query() const { return m_query; }
    [[nodiscard]] bool group() const { return m_group; }
    [[nodiscard]] const QList<ChatPerson> &selected() const { return m_selected; }
    [[nodiscard]] const QList<ChatPerson> &results() const { return m_results; }
    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] const std::optional<QString> &lookupFailure() const { return m_lookupFailure; }
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }
    [[nodiscard]] bool uncertain() const { return m_uncertain; }

    // The query without the white space and line breaks around it.
    [[nodiscard]] QString trimmedQuery() const;
    // A creation runs, or one may have created the conversation: nothing but closing is offered.
    [[nodiscard]] bool isLocked() const;
    [[nodiscard]] bool isFieldDisabled() const;
    [[nodiscard]] bool isPrimaryDisabled() const;
    // "No directory matches…" applies: two characters or more asked, nothing new found, no failure.
    [[nodiscard]] bool showsNoMatches() const;
    // The query is a complete address of someone not picked yet, whom the user can add as typed.
    [[nodiscard]] bool offersTypedAddress() const;
    // Same id, or both with an address and the addresses equal ignoring case.
    [[nodiscard]] static bool isAlreadyPicked(const ChatPerson &candidate, const QList<ChatPerson> &selected);

    // A new text restarts the lookup and drops the last failure, which was about the old text.
    void setQuery(const QString &query);
    // Keeps the people picked.
    void setGroup(bool group);
    void select(const ChatPerson &candidate);
    void remove(const ChatPerson &person);
    // Return in the field: the typed address, or the only match when the text is no address.
    void commitEntry();
    // Hands the picked people to the model; the sheet closes once the conversation exists.
    void create();
    // The sheet went away: its lookup ends.
    void close();

signals:
    void changed();
    // The sheet should close.
    void dismissRequested();

private:
    static QCoro::Task<void> lookUpPeople(QPointer<NewDMSheet> sheet, CancelToken token);
    static QCoro::Task<void> runCreation(std::shared_ptr<NewDMSheet> sheet, QList<ChatPerson> people);

    QPointer<AppModel> m_model;
    Clock &m_clock;
    QString m_query;
    bool m_group = false;
    QList<ChatPerson> m_selected;
    QList<ChatPerson> m_results;
    bool m_searching = false;
    bool m_working = false;
    std::optional<QString> m_lookupFailure;
    std::optional<QString> m_failure;
    bool m_uncertain = false;
    TaskHandle m_lookup;
};

} // namespace orvane
