/*
 * Exercises the settings window through its real widgets and checks what reaches the model, the
 * stored settings, the interaction timings and the desktop notification state. A test prepares the
 * model or the fakes, opens the window with show(), works controls by object name through click()
 * and choose(), then compares the model with what the window displays. Those helpers run pending
 * events before they return, so assertions look at a settled window. The timing statistics and the
 * benchmark driver are shared by the whole process, which is why they are put back after each
 * test.
 */
#include "App/AppModel/ModelTestSupport.h"

#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Notifications/ChatNotifications.h"
#include "App/Settings/ChatSettings.h"
#include "App/Settings/SettingsReportSheet.h"
#include "App/Settings/SettingsSection.h"
#include "App/Theme/Appearance.h"
#include "App/Theme/ThemePalette.h"
#include "Platform/RecordingNotificationCenter.h"
#include "Store/EncryptedRepository.h"
#include "support/AsyncTestHelpers.h"
#include "support/Screenshot.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>

namespace orvane {
namespace {

using namespace modeltest;

// Members are built in declaration order: center comes before notifications, which takes it, and
// the model before the view shown over it. The view is created on demand, so a test can prepare
// the model first.
class ChatSettingsTest : public ModelTest {
protected:
    RecordingNotificationCenter center;
    ChatNotifications notifications{*defaults, center, clock};
    std::unique_ptr<AppModel> model = makeModel();
    LocalInteractionStats &stats = LocalInteractionStats::shared();
    std::unique_ptr<ChatSettings> view;

    // The view goes first because it was built over the model, notifications and stats. Timings,
    // recorded figures and the driver would otherwise carry over into the next test in the same
    // process.
    void TearDown() override {
        view.reset();
        stats.setEnabled(false);
        stats.reset();
        ChatSettings::benchmarkDriver() = nullptr;
    }

    // May be called repeatedly in one test. The new view is constructed before the assignment
    // destroys the old one, and it is shown only after that, so anything the old view does on
    // destruction is over by the time the new one appears.
    ChatSettings &show(bool benchmarkRun = false) {
        view = std::make_unique<ChatSettings>(*model, notifications, stats, benchmarkRun);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        runPendingEvents();
        return *view;
    }

    // Matches the object name and the widget class together, at any depth below the view. A right
    // name asked for with the wrong class therefore counts as not found.
    template<class Widget>
    Widget &find(const QString &name) {
        auto *found = view->findChild<Widget *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return *found;
    }
    QString text(const QString &name) { return find<QLabel>(name).text(); }
    // A Qt widget is visible only when its ancestors are too, so this needs a window that is
    // currently shown.
    bool visible(const QString &name) { return find<QWidget>(name).isVisible(); }

    // Scrolls the form to the control, as a user does before using it; well clear of the bottom,
    // which the offscreen screen cuts off.
    template<class Widget>
    Widget &reach(const QString &name) {
        Widget &widget = find<Widget>(name);
        view->findChild<QScrollArea *>()->ensureWidgetVisible(&widget, 50, 320);
        runPendingEvents();
        return widget;
    }

    // Picks the option as a user does with the keyboard: opens the pop-up, moves to the option's
    // row and presses Return.
    void choose(const QString &picker, const QString &option) {
        auto &combo = reach<QComboBox>(picker);
        // findText gives -1 for an unknown option. The fatal assertion then leaves this helper
        // only; the calling test carries on with the old value.
        const int index = combo.findText(option);
        ASSERT_GE(index, 0) << option.toStdString();
        combo.showPopup();
        QAbstractItemView *list = combo.view();
        // The pop-up is a window of its own and has to be on screen before it gets the key.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        // This moves only the highlight in the pop-up; Return makes the choice. Setting the combo
        // box's own index would skip the activated signal, which Qt keeps for choices made by the
        // user.
        list->setCurrentIndex(list->model()->index(index, 0));
        QTest::keyClick(list, Qt::Key_Return);
        runPendingEvents();
    }
    // Works by keyboard, so it serves check boxes and push buttons alike. A disabled button
    // ignores the key, which the notification test relies on for its second click.
    void click(const QString &name) {
        auto &button = reach<QAbstractButton>(name);
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Space);
        runPendingEvents();
    }
};

TEST_F(ChatSettingsTest, EightSectionsInOrder) {
    show();
    QStringList headers;
    // Children are found in the order they were added to their parent, so the list also checks the
    // order of the sections. The first label inside a section has to be its title.
    for (auto *section : view->findChildren<SettingsSection *>())
        headers.append(section->findChild<QLabel *>()->text());
    EXPECT_EQ(headers, (QStringList{"Your workspace", "Appearance", "Writing & behavior", "Sidebar", "Notifications",
                                    "Privacy & storage", "Responsiveness", "About"}));
}

// One window stays open for all three sessions, so the rows have to follow changes in the model
// and not just its state when the window was built.
TEST_F(ChatSettingsTest, WorkspaceRowsFollowTheSession) {
    struct Case {
        const char *name;
        std::optional<ChatAccount> account;
        bool demo;
        const char *accountText;
        const char *connectionText;
    };
    const Case cases[] = {
        {"signed out", std::nullopt, false, "Not connected", "Ready when you are"},
        {"demo", account(), true, "ann@example.com", "Demo workspace"},
        {"signed in", account(), false, "ann@example.com", "Ready when you are"},
    };
    show();
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        model->setAccount(row.account);
        model->setIsDemo(row.demo);
        // The same status is set for each session. That the demo row still reads "Demo workspace"
        // shows that the demo flag takes precedence over the status.
        model->setStatus(QStringLiteral("Ready when you are"));
        runPendingEvents();
        EXPECT_EQ(text("settings-account"), row.accountText);
        EXPECT_EQ(text("settings-connection"), row.connectionText);
        EXPECT_EQ(find<QCheckBox>("settings-notifications").isEnabled(), !row.demo);
        EXPECT_EQ(visible("settings-demo-notice"), row.demo);
    }
}

TEST_F(ChatSettingsTest, PickersWriteTheirOptionsValues) {
    show();
    // An untouched model applies the first palette, as the last test here shows, so picking the
    // second is a real change.
    const ThemePalette &second = ThemePalette::all().at(1);
    // Each entry names a picker, the option to choose, a way to read the model back and the value
    // expected there. The label and the value differ: "All" stands for a limit of 0, "200%" for
    // 2.0 and "Larger" for 1.25. The order matters for "12", which must come after "All" because
    // the stored limit is checked at the end.
    const std::vector<std::tuple<const char *, QString, std::function<QVariant()>, QVariant>> cases{
        {"settings-visible-spaces", "All", [&] { return QVariant(model->visibleSpaceLimit()); }, QVariant(qint64(0))},
        {"settings-visible-spaces", "12", [&] { return QVariant(model->visibleSpaceLimit()); }, QVariant(qint64(12))},
        {"settings-text-size", "200%", [&] { return QVariant(model->textScale()); }, QVariant(2.0)},
        {"settings-text-size", "Larger", [&] { return QVariant(model->textScale()); }, QVariant(1.25)},
        {"settings-appearance", "Dark", [&] { return QVariant(model->appearance()); }, QVariant("dark")},
        {"settings-light-theme", second.name, [&] { return QVariant(model->lightThemeID()); }, QVariant(second.id)},
        {"settings-dark-theme", second.name, [&] { return QVariant(model->darkThemeID()); }, QVariant(second.id)},
    };
    for (const auto &[picker, option, read, expected] : cases) {
        SCOPED_TRACE(std::string(picker) + " " + option.toStdString());
        choose(picker, option);
        EXPECT_EQ(read(), expected);
    }
    // Written through the model: the stored settings follow.
    EXPECT_EQ(storedSettings()->integerValue("visibleSpaceLimit"), 12);
    EXPECT_EQ(storedSettings()->stringValue("darkThemeID"), second.id);
}

// An index of -1 means that nothing is selected. The picker must not fall back to a nearby option:
// 1.3 stays 1.3 and does not become the 1.25 of "Larger".
TEST_F(ChatSettingsTest, AStoredValueOutsideTheOptionsLeavesItsPickerEmptyAndUnwritten) {
    model->setTextScale(1.3);
    model->setAppearance(QStringLiteral("sepia"));
    model->setVisibleSpaceLimit(7);
    // Attached after the test's own write of 1.3 and before the window is built, so it counts only
    // what opening the window writes.
    QSignalSpy scaleWrites(model.get(), &AppModel::textScaleChanged);
    show();
    for (const char *picker : {"settings-text-size", "settings-appearance", "settings-visible-spaces"})
        EXPECT_EQ(find<QComboBox>(picker).currentIndex(), -1) << picker;
    EXPECT_EQ(model->textScale(), 1.3);
    EXPECT_EQ(model->appearance(), "sepia");
    EXPECT_EQ(model->visibleSpaceLimit(), 7);
    EXPECT_EQ(scaleWrites.count(), 0);
}

// A change made elsewhere shows at once and is no user change: nothing written back, nothing timed.
TEST_F(ChatSettingsTest, ChangesMadeElsewhereShowWithoutTimingOrWriting) {
    // Timing is on, so a revision that stays at 0 means no measurement was begun, not that
    // measuring was off.
    stats.setEnabled(true);
    show();
    // The one signal expected is the test's own write just below. A second would mean the check
    // box had written back.
    QSignalSpy sendWrites(model.get(), &AppModel::sendOnReturnChanged);
    model->setSendOnReturn(true);
    model->setVisibleSpaceLimit(20);
    model->setDarkThemeID(ThemePalette::all().at(2).id);
    runPendingEvents();
    EXPECT_TRUE(find<QCheckBox>("settings-send-return").isChecked());
    EXPECT_EQ(find<QComboBox>("settings-visible-spaces").currentText(), "20");
    EXPECT_EQ(find<QComboBox>("settings-dark-theme").currentText(), ThemePalette::all().at(2).name);
    EXPECT_EQ(sendWrites.count(), 1);
    EXPECT_EQ(view->settingsDrawRevision(), 0);
}

// Runs the same controls twice, first with timing off and then on. In the timed pass the revision
// climbs from 0 to 6 over the six tracked controls, and text size and previews leave it at 6.
TEST_F(ChatSettingsTest, TrackedControlsAreTimedToTheNextPaintOnlyWhileTimingIsOn) {
    struct Control {
        const char *name;
        std::function<void()> use;
        // Empty for a control that is not timed.
        QString action;
    };
    const ThemePalette &second = ThemePalette::all().at(1);
    const std::vector<Control> controls{
        {"send with return", [this] { click("settings-send-return"); }, "settings_toggle"},
        {"system tray", [this] { click("settings-menu-bar"); }, "settings_toggle"},
        {"appearance", [this] { choose("settings-appearance", "Light"); }, "settings_appearance"},
        {"light theme", [&] { choose("settings-light-theme", second.name); }, "settings_theme"},
        {"dark theme", [&] { choose("settings-dark-theme", second.name); }, "settings_theme"},
        {"visible spaces", [this] { choose("settings-visible-spaces", "5"); }, "settings_spaces"},
        {"text size", [this] { choose("settings-text-size", "Largest"); }, {}},
        {"previews", [this] { click("settings-notification-previews"); }, {}},
    };
    // The previews box is enabled only while notifications are on, and a click on a disabled box
    // would prove nothing.
    model->setNotificationsEnabled(true);
    for (const bool timing : {false, true}) {
        stats.setEnabled(timing);
        show();
        for (const Control &control : controls) {
            SCOPED_TRACE(std::string(control.name) + (timing ? " timed" : " untimed"));
            // The count runs on from control to control within one window, so each step is
            // measured against the value just before it.
            const qint64 before = view->settingsDrawRevision();
            control.use();
            const bool timed = timing && !control.action.isEmpty();
            EXPECT_EQ(view->settingsDrawRevision(), before + (timed ? 1 : 0));
            if (!timed)
                continue;
            EXPECT_EQ(view->settingsDrawNames(), QStringList{control.action});
            // The view's next paint ends the measurement.
            const quint64 ticket = InteractionMetrics::openTickets({control.action}).value(control.action);
            EXPECT_TRUE(runTask(InteractionMetrics::waitForDuration(control.action, ticket, 2.0)).has_value());
        }
        // Turning the timings off is itself untimed.
        const qint64 before = view->settingsDrawRevision();
        click("settings-interaction-timings");
        // The click flips the switch in both passes: on after the untimed one, off after the timed
        // one.
        EXPECT_EQ(stats.enabled(), !timing);
        EXPECT_EQ(view->settingsDrawRevision(), before);
        // Brings these three to known values for the next pass. The themes and the space limit
        // keep their picks, so the timed pass chooses values already set and still expects them to
        // be timed.
        model->setSendOnReturn(false);
        model->setKeepInMenuBar(false);
        model->setAppearance(QStringLiteral("system"));
    }
}

// Each case goes through two stages: the window while the request is held back, then the window
// after the desktop has answered.
TEST_F(ChatSettingsTest, TheNotificationSwitchShowsTheDesktopsAnswer) {
    struct Case {
        const char *name;
        bool allows;
        bool fails;
        NotificationAuthorization after;
        bool on;
        const char *failure;
    };
    const Case cases[] = {
        {"allowed", true, false, NotificationAuthorization::authorized, true, ""},
        {"refused", false, false, NotificationAuthorization::denied, false, ""},
        {"failed", false, true, NotificationAuthorization::notDetermined, false,
         "The desktop could not enable notifications. Try again from Settings."},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        model->setNotificationsEnabled(false);
        center.status = NotificationAuthorization::notDetermined;
        show();
        // Holding the request keeps the answer back until releaseRequests(), which leaves time to
        // inspect the state in between.
        center.holdsRequests = true;
        center.allows = row.allows;
        center.requestFails = row.fails;
        click("settings-notifications");
        // While the desktop is asked: the stored state, disabled, with the progress row.
        EXPECT_TRUE(view->requestingNotifications());
        EXPECT_FALSE(find<QCheckBox>("settings-notifications").isChecked());
        EXPECT_FALSE(find<QCheckBox>("settings-notifications").isEnabled());
        EXPECT_TRUE(visible("settings-checking-permission"));
        click("settings-notifications");
        EXPECT_EQ(center.authorizationRequests, 1) << "a second request while one is outstanding";

        // The new status must be in place before the release, so that a read made after the answer
        // finds it.
        center.status = row.after;
        center.releaseRequests();
        ASSERT_TRUE(waitUntil([&] { return !view->requestingNotifications(); }));
        runPendingEvents();
        EXPECT_EQ(model->notificationsEnabled(), row.on);
        EXPECT_EQ(find<QCheckBox>("settings-notifications").isChecked(), row.on);
        EXPECT_TRUE(find<QCheckBox>("settings-notifications").isEnabled());
        EXPECT_EQ(find<QCheckBox>("settings-notification-previews").isEnabled(), row.on);
        EXPECT_FALSE(visible("settings-checking-permission"));
        // Tests the first character: an empty text stands for no failure, and then the row must be
        // hidden as well as blank.
        EXPECT_EQ(visible("settings-notification-failure"), *row.failure != 0);
        EXPECT_EQ(text("settings-notification-failure"), row.failure);
        if (!row.fails) {
            EXPECT_EQ(text("settings-permission"), ChatNotifications::describe(row.after));
        }
        // The center outlives the window of each case, so without this the second case would count
        // 2 requests where 1 is expected.
        center.authorizationRequests = 0;
        center.holdsRequests = false;
    }
}

TEST_F(ChatSettingsTest, ThePermissionIsReadAgainEachTimeTheWindowShows) {
    center.status = NotificationAuthorization::denied;
    show();
    EXPECT_EQ(text("settings-permission"), ChatNotifications::describe(NotificationAuthorization::denied));
    view->hide();
    center.status = NotificationAuthorization::authorized;
    view->show();
    runPendingEvents();
    EXPECT_EQ(text("settings-permission"), ChatNotifications::describe(NotificationAuthorization::authorized));
    // Two showings make exactly two reads, so building the window adds none of its own.
    EXPECT_EQ(center.statusReads, 2);
}

TEST_F(ChatSettingsTest, ConfirmationsAreWindowModalAndTheirActionReachesTheModel) {
    model->setAccount(account());
    model->repository = openRepository();
    show();
    // Sign-out has to come last, since it removes the account and its branch destroys the window.
    for (const char *button : {"settings-clear-cache", "settings-sign-out"}) {
        SCOPED_TRACE(button);
        click(button);
        QMessageBox *box = view->confirmation();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // With Cancel as the default, pressing Return at once does no harm to the data.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        // Cancelling does nothing; the next one is taken.
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        runPendingEvents();
        EXPECT_FALSE(view->confirmation());
        EXPECT_EQ(model->account(), account());
        click(button);
        box = view->confirmation();
        ASSERT_TRUE(box);
        // Finds the button by its role, so the test does not depend on its wording.
        QAbstractButton *destructive = nullptr;
        for (QAbstractButton *candidate : box->buttons())
            destructive = box->buttonRole(candidate) == QMessageBox::DestructiveRole ? candidate : destructive;
        ASSERT_TRUE(destructive);
        QTest::mouseClick(destructive, Qt::LeftButton);
        runPendingEvents();
        EXPECT_FALSE(view->confirmation());
        if (QString(button) == "settings-clear-cache") {
            EXPECT_TRUE(waitUntil([&] { return model->status() == "Message cache cleared · drafts kept"; }));
        } else {
            // Ends after the window is gone.
            view.reset();
            EXPECT_TRUE(waitUntil([&] { return model->status().startsWith("Signed out"); }));
            EXPECT_FALSE(model->account());
        }
    }
}

TEST_F(ChatSettingsTest, TheReportIsASnapshotThatDoneReturnOrEscapeCloses) {
    stats.setEnabled(true);
    show();
    const std::vector<std::pair<const char *, std::function<void(SettingsReportSheet &)>>> closings{
        {"Done", [](SettingsReportSheet &sheet) { QTest::mouseClick(sheet.doneButton(), Qt::LeftButton); }},
        {"Return", [](SettingsReportSheet &sheet) { QTest::keyClick(sheet.text(), Qt::Key_Return); }},
        {"Escape", [](SettingsReportSheet &sheet) { QTest::keyClick(sheet.text(), Qt::Key_Escape); }},
    };
    for (const auto &[name, close] : closings) {
        SCOPED_TRACE(name);
        // Drops the count recorded by the previous round, so every sheet opens on an empty report.
        stats.reset();
        click("settings-view-report");
        SettingsReportSheet *sheet = view->reportSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->text()->toPlainText().endsWith("\n\nNo interactions recorded yet."));
        EXPECT_EQ(view->interactionReport(), stats.report());
        // Recorded while the sheet is open: the sheet keeps the text it was opened with.
        stats.recordCount(QStringLiteral("palette_open"));
        EXPECT_TRUE(sheet->text()->toPlainText().endsWith("No interactions recorded yet."));
        // Focus sits in the report text, so Return and Escape have to close the sheet even from
        // there.
        sheet->text()->setFocus();
        close(*sheet);
        runPendingEvents();
        EXPECT_FALSE(view->reportSheet());
        EXPECT_FALSE(view->interactionReport());
    }
    // The last round left one recorded count behind, so an empty report here shows that the button
    // really cleared it.
    click("settings-clear-measurements");
    click("settings-view-report");
    EXPECT_TRUE(view->interactionReport()->endsWith("No interactions recorded yet."));
}

TEST_F(ChatSettingsTest, TheBenchmarkDriverLivesWhileAViewIsShownInABenchmarkRun) {
    for (const bool benchmarkRun : {false, true}) {
        SCOPED_TRACE(benchmarkRun ? "benchmark run" : "ordinary run");
        show(benchmarkRun);
        EXPECT_EQ(bool(ChatSettings::benchmarkDriver()), benchmarkRun);
        if (benchmarkRun) {
            stats.setEnabled(true);
            ChatSettings::benchmarkDriver()(SettingsBenchmarkAction::visibleSpaceLimit(12));
            EXPECT_EQ(model->visibleSpaceLimit(), 12);
            EXPECT_EQ(view->settingsDrawNames(), QStringList{"settings_spaces"});
            ChatSettings::benchmarkDriver()(SettingsBenchmarkAction::darkTheme(QStringLiteral("dracula")));
            EXPECT_EQ(model->darkThemeID(), "dracula");
            // Two driver calls, two measurements: the driver's changes are timed like a user's.
            EXPECT_EQ(view->settingsDrawRevision(), 2);
        }
        view->hide();
        EXPECT_FALSE(ChatSettings::benchmarkDriver());
        // A driver outliving its view does nothing.
        show(benchmarkRun);
        // Takes a copy, which stays callable after the view is destroyed. In an ordinary run it is
        // empty and the call is skipped.
        auto driver = ChatSettings::benchmarkDriver();
        view.reset();
        if (driver)
            driver(SettingsBenchmarkAction::sendOnReturn(true));
        EXPECT_FALSE(model->sendOnReturn());
    }
}

TEST_F(ChatSettingsTest, TheWindowDrawsAsTheAppearanceSettingSays) {
    model->setAccount(account());
    model->setStatus(QStringLiteral("Connected"));
    show();
    // No theme is chosen in this test, so the first palette applies in both appearances and only
    // the word after it changes.
    const ThemePalette &first = ThemePalette::all().first();
    for (const auto &[appearance, drawn, word] : {std::tuple{"light", Appearance::light, "Light"},
                                                   std::tuple{"dark", Appearance::dark, "Dark"}}) {
        SCOPED_TRACE(appearance);
        model->setAppearance(appearance);
        runPendingEvents();
        EXPECT_EQ(appearanceOf(view.get()), drawn);
        EXPECT_EQ(view->appliedThemeText(), first.name + QStringLiteral(" · ") + word);
        EXPECT_TRUE(find<QWidget>("settings-applied-theme").accessibleName().startsWith(view->appliedThemeText()));
        saveScreenshot(*view, QStringLiteral("settings-") + appearance);
    }
    model->setAppearance(QStringLiteral("system"));
    runPendingEvents();
    // Without a widget the application's own appearance is meant, so this holds on a light desktop
    // and on a dark one.
    EXPECT_EQ(appearanceOf(view.get()), appearanceOf(nullptr));
}

} // namespace
} // namespace orvane
