#pragma once

#include "App/AppModel/AppModel.h"
#include "App/AppModel/ModelTestSupport.h"
#include "App/Timeline/Row/MessageRowServices.h"

#include <QLocale>
#include <QDateTime>

#include <cstdlib>
#include <ctime>

namespace orvane::timelinetest {

using namespace modeltest;

// 2026-01-05 (a Monday) at `hour`:`minute` UTC; the tests run in UTC with an English locale, so
// day boundaries and day names are the same on every machine.
inline Timestamp at(int day, int hour, int minute = 0) {
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 1, day), QTime(hour, minute), Qt::UTC));
}

inline ChatMessage ownMessage(const QString &id, const QString &text = QStringLiteral("mine")) {
    ChatMessage own = message(id, QStringLiteral("spaces/A"), text);
    own.isOwn = true;
    own.senderID = QStringLiteral("users/1");
    own.senderName = QStringLiteral("Ann Lee");
    return own;
}

// A model, row services that record what they were asked, and a pinned clock zone and language.
class TimelineTest : public ModelTest {
protected:
    TimelineTest() {
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        services.urlOpener = &urlOpener;
        services.openThread = [this](ChatMessage opened) -> QCoro::Task<void> {
            openedThreads.append(opened.id);
            co_return;
        };
        services.toggleReaction = [this](QString emoji, ChatMessage on) -> QCoro::Task<void> {
            toggledReactions.append(emoji + u' ' + on.id);
            co_return;
        };
    }

    std::unique_ptr<AppModel> model = makeModel();
    MessageRowServices services;
    QStringList openedThreads;
    QStringList toggledReactions;
};

} // namespace orvane::timelinetest
