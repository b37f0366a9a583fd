#pragma once

#include "App/AppModel/AppModel.h"
#include "App/AppModel/ModelTestSupport.h"
#include "App/Shell/AppearancePalette.h"
#include "App/Theme/Appearance.h"
#include "App/Timeline/Row/MessageRowServices.h"

#include "support/Screenshot.h"

#include <QApplication>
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

// Saves what the widget shows drawn light and then dark, as <name>-light and <name>-dark, with
// the theme's appearance and the standard controls' palette set as the window's appearance
// setting sets them; the widget is left dark.
inline void saveLightAndDarkScreenshots(QWidget &widget, const QString &name) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        setAppearanceOverride(widget, appearance);
        widget.setPalette(appearancePalette(appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                            QApplication::palette()));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        saveScreenshot(widget, name + (appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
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
