/*
 * Builds the settings form and keeps it in step with the model, the notification service and the
 * interaction statistics. A control's handler writes to one of these, and their change signals
 * lead back to refresh, which copies the state into the controls, so the controls hold no settings
 * of their own. Writes through applyTracked are also timed up to the repaint. Switching
 * notifications waits for an answer, and destructive actions wait for a confirmation. In a
 * benchmark run, the view shown registers itself as the driver that performs the same writes
 * without clicks.
 */
#include "App/Settings/ChatSettings.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Notifications/ChatNotifications.h"
#include "App/Settings/SettingsReportSheet.h"
#include "App/Settings/SettingsSection.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/DesktopAppearance.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/ThemePalette.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/ActivityIndicator.h"
#include "App/Widgets/FirstDrawProbe.h"
#include "App/Widgets/OwnerActivation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Names under which applyTracked times a change. Settings of one kind share a name: both theme
// pickers use kTheme, both tracked switches kToggle.
const QString kToggle = QStringLiteral("settings_toggle");
const QString kTheme = QStringLiteral("settings_theme");
const QString kAppearance = QStringLiteral("settings_appearance");
const QString kSpaces = QStringLiteral("settings_spaces");

// Each value travels as its item's data. The handlers read it back by index and `select` finds an
// item by it, so labels can change freely but a value's type has to match what the model gives.
QComboBox *picker(const QString &identifier, const QList<std::pair<QString, QVariant>> &options) {
    auto *combo = new QComboBox;
    combo->setObjectName(identifier);
    for (const auto &[label, value] : options)
        combo->addItem(label, value);
    return combo;
}

QCheckBox *toggle(const QString &identifier, const QString &label) {
    auto *box = new QCheckBox(label);
    box->setObjectName(identifier);
    box->setFont(systemFont(SettingsSection::kBodySize));
    return box;
}

// The applied theme's mark: a circle in the accent colour.
class AccentDot final : public QWidget {
public:
    explicit AccentDot(QWidget *parent) : QWidget(parent) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppThemeManager::shared().tokens().accent.resolved(this));
        painter.drawEllipse(QRectF(rect()));
    }
};

// A stored value that is none of the options leaves the picker empty.
void select(QComboBox &combo, const QVariant &value) {
    // findData answers -1 for an unknown value, and that index clears the selection. The pickers'
    // handlers listen to `activated`, which a change made in code does not raise, so refreshing
    // does not write back to the model.
    const int index = combo.findData(value);
    if (combo.currentIndex() != index)
        combo.setCurrentIndex(index);
}

// The switches' handlers listen to `clicked`, which setChecked does not raise, so this does not
// write back either.
void check(QCheckBox &box, bool checked) {
    if (box.isChecked() != checked)
        box.setChecked(checked);
}

// Visibility is set even when the text is unchanged, since a label can come or go with the same
// words.
void showText(QLabel &label, const QString &text, bool shown) {
    if (label.text() != text)
        label.setText(text);
    label.setVisible(shown);
}

// Runs on after the view is gone: its result belongs to the model.
QCoro::Task<void> requestNotifications(QPointer<ChatSettings> view, QPointer<AppModel> model,
                                       ChatNotifications &notifications, bool wanted,
                                       std::function<void(ChatSettings &)> finish) {
    // What is stored is the answer, which may differ from what was wanted. The view and the model
    // may both be gone after this wait, so each is tested on its own. The notification service is
    // held by plain reference and has to outlive the request.
    const bool enabled = co_await notifications.setEnabled(wanted);
    if (model)
        model->setNotificationsEnabled(enabled);
    // Comes after the model's write, so that the refresh in `finish` already shows the new state.
    if (view)
        finish(*view);
}

} // namespace

ChatSettings::ChatSettings(AppModel &model, ChatNotifications &notifications, LocalInteractionStats &interactionStats,
                           bool benchmarkRun, QWidget *parent)
    : QWidget(parent), m_model(model), m_notifications(notifications), m_interactionStats(interactionStats),
      m_benchmarkRun(benchmarkRun) {
    setObjectName(QStringLiteral("settings"));
    setAccessibleName(QStringLiteral("Settings"));
    setFixedSize(kWidth, kHeight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form takes the viewport's width, and the view has a fixed size, so what does not fit is
    // reached by scrolling down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The form must exist before the signals are connected and before followAppearance runs,
    // because refresh uses its controls without testing them for null.
    scroll->setWidget(makeForm());
    outer->addWidget(scroll);
    // Behind the form: this view paints the canvas under everything, so its paint is the window's.
    m_probe = new FirstDrawProbe(*this);

    // One handler serves all these signals, since refresh reads the whole state anyway. A new
    // setting shown in the form needs its signal in this list, or the control goes stale when the
    // value changes elsewhere.
    for (auto signal : {&AppModel::accountChanged, &AppModel::isDemoChanged, &AppModel::statusChanged,
                        &AppModel::lightThemeIDChanged, &AppModel::darkThemeIDChanged, &AppModel::textScaleChanged,
                        &AppModel::sendOnReturnChanged, &AppModel::keepInMenuBarChanged,
                        &AppModel::visibleSpaceLimitChanged, &AppModel::notificationsEnabledChanged,
                        &AppModel::notificationPreviewsChanged})
        connect(&model, signal, this, &ChatSettings::refresh);
    // Not in the list above: a new appearance has to change how the window draws before the
    // controls are refreshed.
    connect(&model, &AppModel::appearanceChanged, this, &ChatSettings::followAppearance);
    for (auto signal : {&ChatNotifications::permissionDescriptionChanged, &ChatNotifications::failureChanged})
        connect(&notifications, signal, this, &ChatSettings::refresh);
    connect(&interactionStats, &LocalInteractionStats::enabledChanged, this, &ChatSettings::refresh);
    // Matters when the appearance follows the desktop: the check boxes need their other outline,
    // and the applied theme may switch between the light and the dark one.
    connect(&DesktopAppearance::shared(), &DesktopAppearance::changed, this, [this] {
        outlineSwitches();
        refresh();
    });
    // Also gives the controls their first values, which makeForm leaves out.
    followAppearance();
}

ChatSettings::~ChatSettings() = default;

// Null while no question is open: `confirm` sets it, and the end of the dialog clears it.
QMessageBox *ChatSettings::confirmation() const {
    return m_confirmation;
}

SettingsReportSheet *ChatSettings::reportSheet() const {
    return m_reportSheet;
}

// One driver for the whole process, shared by every settings view: showEvent fills it and
// hideEvent empties it, both only in a benchmark run.
ChatSettings::BenchmarkDriver &ChatSettings::benchmarkDriver() {
    static BenchmarkDriver driver;
    return driver;
}

// Creates the controls and their handlers but reads no setting; refresh does that. The form is
// returned without a parent, and the scroll area takes ownership of it.
QWidget *ChatSettings::makeForm() {
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(18);

    auto *workspace = new SettingsSection(QStringLiteral("Your workspace"), form);
    m_account = SettingsSection::secondaryLabel({}, SettingsSection::kBodySize, nullptr);
    m_account->setObjectName(QStringLiteral("settings-account"));
    m_account->setWordWrap(false);
    workspace->addRow(QStringLiteral("Account"), m_account);
    m_connection = SettingsSection::secondaryLabel({}, SettingsSection::kBodySize, nullptr);
    m_connection->setObjectName(QStringLiteral("settings-connection"));
    m_connection->setWordWrap(false);
    workspace->addRow(QStringLiteral("Connection"), m_connection);
    column->addWidget(workspace);

    auto *appearance = new SettingsSection(QStringLiteral("Appearance"), form);
    m_appearance = picker(QStringLiteral("settings-appearance"), {{QStringLiteral("System"), QStringLiteral("system")},
                                                                  {QStringLiteral("Light"), QStringLiteral("light")},
                                                                  {QStringLiteral("Dark"), QStringLiteral("dark")}});
    connect(m_appearance, &QComboBox::activated, this, [this](int index) {
        applyTracked(&AppModel::setAppearance, m_appearance->itemData(index).toString(), kAppearance);
    });
    appearance->addRow(QStringLiteral("Appearance"), m_appearance);
    // Both theme pickers offer this same list, so any palette can serve as the light or the dark
    // theme.
    QList<std::pair<QString, QVariant>> themes;
    for (const ThemePalette &palette : ThemePalette::all()) {
        const auto [name, id] = themeOption(palette);
        themes.append({name, id});
    }
    m_lightTheme = picker(QStringLiteral("settings-light-theme"), themes);
    connect(m_lightTheme, &QComboBox::activated, this, [this](int index) {
        applyTracked(&AppModel::setLightThemeID, m_lightTheme->itemData(index).toString(), kTheme);
    });
    appearance->addRow(QStringLiteral("Light theme"), m_lightTheme);
    m_darkTheme = picker(QStringLiteral("settings-dark-theme"), themes);
    connect(m_darkTheme, &QComboBox::activated, this, [this](int index) {
        applyTracked(&AppModel::setDarkThemeID, m_darkTheme->itemData(index).toString(), kTheme);
    });
    appearance->addRow(QStringLiteral("Dark theme"), m_darkTheme);

    auto *applied = new QWidget;
    applied->setObjectName(QStringLiteral("settings-applied-theme"));
    auto *appliedRow = new QHBoxLayout(applied);
    appliedRow->setContentsMargins(0, 0, 0, 0);
    appliedRow->setSpacing(8);
    // Dot, name and mark form one row; refresh gives the row a single accessible name that covers
    // them.
    auto *dot = new AccentDot(applied);
    appliedRow->addWidget(dot, 0, Qt::AlignVCenter);
    m_appliedTheme = SettingsSection::secondaryLabel({}, SettingsSection::kCaptionSize, applied);
    m_appliedTheme->setWordWrap(false);
    appliedRow->addWidget(m_appliedTheme, 0, Qt::AlignVCenter);
    appliedRow->addStretch(1);
    auto *appliedMark = new ThemedLabel(
        [](Appearance drawn) { return AppThemeManager::shared().tokens().accent.resolved(drawn); },
        QStringLiteral("Applied"), applied);
    appliedMark->setFont(systemFont(SettingsSection::kCaptionSize));
    appliedRow->addWidget(appliedMark, 0, Qt::AlignVCenter);
    appearance->addWidget(applied);
    appearance->addFootnote(QStringLiteral("System follows your desktop’s appearance and uses the matching theme."));
    m_textSize = picker(QStringLiteral("settings-text-size"), {{QStringLiteral("Default"), 1.0},
                                                               {QStringLiteral("Larger"), 1.25},
                                                               {QStringLiteral("Largest"), 1.5},
                                                               {QStringLiteral("200%"), 2.0}});
    // Written straight to the model, without the timing that applyTracked adds.
    connect(m_textSize, &QComboBox::activated, this,
            [this](int index) { m_model.setTextScale(m_textSize->itemData(index).toDouble()); });
    appearance->addRow(QStringLiteral("Text size"), m_textSize);
    column->addWidget(appearance);

    auto *writing = new SettingsSection(QStringLiteral("Writing & behavior"), form);
    m_sendOnReturn = toggle(QStringLiteral("settings-send-return"),
                            QStringLiteral("Send with Return (Shift Return adds a line)"));
    connect(m_sendOnReturn, &QCheckBox::clicked, this,
            [this](bool checked) { applyTracked(&AppModel::setSendOnReturn, checked, kToggle); });
    writing->addWidget(m_sendOnReturn);
    m_keepInMenuBar = toggle(QStringLiteral("settings-menu-bar"), QStringLiteral("Keep available in the system tray"));
    connect(m_keepInMenuBar, &QCheckBox::clicked, this,
            [this](bool checked) { applyTracked(&AppModel::setKeepInMenuBar, checked, kToggle); });
    writing->addWidget(m_keepInMenuBar);
    column->addWidget(writing);

    auto *sidebar = new SettingsSection(QStringLiteral("Sidebar"), form);
    QList<std::pair<QString, QVariant>> limits;
    // The limits are stored as qint64, the type the handler reads back and refresh looks up.
    for (const qint64 limit : {5, 8, 12, 20})
        limits.append({QString::number(limit), QVariant::fromValue(limit)});
    // Zero is the stored value behind "All", so the model's limit of 0 selects this item.
    limits.append({QStringLiteral("All"), QVariant::fromValue(qint64(0))});
    m_visibleSpaces = picker(QStringLiteral("settings-visible-spaces"), limits);
    connect(m_visibleSpaces, &QComboBox::activated, this, [this](int index) {
        applyTracked(&AppModel::setVisibleSpaceLimit, m_visibleSpaces->itemData(index).value<qint64>(), kSpaces);
    });
    sidebar->addRow(QStringLiteral("Visible spaces"), m_visibleSpaces);
    sidebar->addFootnote(QStringLiteral("Unread and selected spaces stay visible. Favorites appear above Spaces."));
    column->addWidget(sidebar);

    auto *notifications = new SettingsSection(QStringLiteral("Notifications"), form);
    m_notificationsSwitch =
        toggle(QStringLiteral("settings-notifications"), QStringLiteral("Show new message notifications"));
    // Unlike the other switches, a click here does not store a value at once; it starts a request
    // whose answer is stored.
    connect(m_notificationsSwitch, &QCheckBox::clicked, this, &ChatSettings::writeNotifications);
    notifications->addWidget(m_notificationsSwitch);
    m_previews = toggle(QStringLiteral("settings-notification-previews"), QStringLiteral("Include message previews"));
    connect(m_previews, &QCheckBox::clicked, this, [this](bool checked) { m_model.setNotificationPreviews(checked); });
    notifications->addWidget(m_previews);
    // Shown by refresh only while a notification request is under way.
    m_checkingPermission = new QWidget;
    m_checkingPermission->setObjectName(QStringLiteral("settings-checking-permission"));
    auto *checkingRow = new QHBoxLayout(m_checkingPermission);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->addWidget(new ActivityIndicator(12, m_checkingPermission));
    checkingRow->addWidget(SettingsSection::secondaryLabel(QStringLiteral("Checking notification permission…"),
                                                           SettingsSection::kCaptionSize, m_checkingPermission),
                           1);
    notifications->addWidget(m_checkingPermission);
    // Made empty; refresh fills in the service's description of the permission.
    m_permission = notifications->addFootnote({});
    m_permission->setObjectName(QStringLiteral("settings-permission"));
    notifications->addFootnote(
        QStringLiteral("Previews are hidden by default. Alerts follow your Google Chat settings; if those settings or "
                       "unread status cannot be checked, alerts stay quiet."));
    m_demoNotice =
        notifications->addFootnote(QStringLiteral("Connect your Google account to enable message notifications."));
    m_demoNotice->setObjectName(QStringLiteral("settings-demo-notice"));
    m_failure = new ThemedLabel([](Appearance drawn) { return systemOrange().resolved(drawn); });
    m_failure->setObjectName(QStringLiteral("settings-notification-failure"));
    m_failure->setFont(systemFont(SettingsSection::kCaptionSize));
    m_failure->setWordWrap(true);
    notifications->addWidget(m_failure);
    column->addWidget(notifications);

    auto *privacy = new SettingsSection(QStringLiteral("Privacy & storage"), form);
    privacy->addFootnote(QStringLiteral(
        "Messages, drafts, and the search index are encrypted on this computer. Recent history is kept for up to 90 "
        "days. Offline content locks 24 hours after access was last validated."));
    auto *clear = new QPushButton(QStringLiteral("Clear message cache…"));
    clear->setObjectName(QStringLiteral("settings-clear-cache"));
    // The click only asks. The cache is cleared in the function passed to `confirm`, which runs if
    // the user picks the destructive button, and which holds the model weakly because the dialog
    // stays open past this call.
    connect(clear, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Clear downloaded message history and search indexes?"),
                QStringLiteral("Clear message cache"),
                QStringLiteral("Drafts stay on this computer. History will load again when you open a conversation."),
                [model = QPointer(&m_model)] {
                    if (model)
                        model->clearMessageCache();
                });
    });
    privacy->addWidget(clear);
    privacy->addFootnote(QStringLiteral("Drafts and unresolved sends are preserved when clearing the cache."),
                         SettingsSection::kCaption2Size);
    auto *signOut = new QPushButton(QStringLiteral("Sign out and remove local data…"));
    signOut->setObjectName(QStringLiteral("settings-sign-out"));
    QPalette destructive = signOut->palette();
    destructive.setColor(QPalette::ButtonText, systemRed().light);
    signOut->setPalette(destructive);
    connect(signOut, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Sign out and remove this account’s local data?"), QStringLiteral("Sign out"),
                QStringLiteral("This removes managed messages, drafts, pending sends, and account keys. Files you "
                               "separately downloaded are kept."),
                [model = QPointer(&m_model)] {
                    if (model)
                        model->signOut();
                });
    });
    privacy->addWidget(signOut);
    column->addWidget(privacy);

    auto *responsiveness = new SettingsSection(QStringLiteral("Responsiveness"), form);
    m_recordTimings = toggle(QStringLiteral("settings-interaction-timings"),
                             QStringLiteral("Record local interaction timings"));
    // Goes to the statistics instead of the model; their enabledChanged signal brings the state
    // back to the switch.
    connect(m_recordTimings, &QCheckBox::clicked, this,
            [this](bool checked) { m_interactionStats.setEnabled(checked); });
    responsiveness->addWidget(m_recordTimings);
    responsiveness->addFootnote(
        QStringLiteral("Optional counts and timings on this computer only. No message text, searches, keystrokes, or "
                       "account identifiers are recorded or uploaded."));
    auto *reportButtons = new QWidget;
    auto *reportRow = new QHBoxLayout(reportButtons);
    reportRow->setContentsMargins(0, 0, 0, 0);
    auto *viewReport = new QPushButton(QStringLiteral("View local report"), reportButtons);
    viewReport->setObjectName(QStringLiteral("settings-view-report"));
    connect(viewReport, &QPushButton::clicked, this, &ChatSettings::showReport);
    reportRow->addWidget(viewReport);
    auto *clearMeasurements = new QPushButton(QStringLiteral("Clear measurements"), reportButtons);
    clearMeasurements->setObjectName(QStringLiteral("settings-clear-measurements"));
    connect(clearMeasurements, &QPushButton::clicked, this, [this] { m_interactionStats.reset(); });
    reportRow->addWidget(clearMeasurements);
    reportRow->addStretch(1);
    responsiveness->addWidget(reportButtons);
    column->addWidget(responsiveness);

    auto *about = new SettingsSection(QStringLiteral("About"), form);
    auto *version = SettingsSection::secondaryLabel(QStringLiteral("0.1 · Release"), SettingsSection::kBodySize, nullptr);
    version->setWordWrap(false);
    about->addRow(QStringLiteral("Velquor"), version);
    about->addFootnote(
        QStringLiteral("An independent Linux client for Google Chat. Not affiliated with or endorsed by Google."));
    about->addFootnote(QStringLiteral("Live sync updates conversations while the app is running. During reconnection, "
                                      "the selected conversation checks for updates every 30 seconds while active."));
    column->addWidget(about);
    // Takes up the spare height, so that the sections stay together at the top.
    column->addStretch(1);
    return form;
}

// Writes one setting and, if timing is on for it, tells the probe to watch for the draw that
// follows. T is deduced from the setter alone: type_identity_t keeps `value` out of the deduction,
// so an argument of another type is converted instead of making the call ambiguous.
template<class T>
void ChatSettings::applyTracked(void (AppModel::*setter)(T), std::type_identity_t<T> value, const QString &action) {
    // Started before the write, so the time includes the setter and the repaint it causes.
    const std::optional<quint64> ticket = InteractionMetrics::start(action);
    (m_model.*setter)(std::move(value));
    // Without a ticket nothing is being timed, so the write stands and the probe is left alone.
    if (!ticket)
        return;
    // The names hold this action alone, replacing those of the change before. The revision rises
    // each time, so two changes in a row with the same name, such as light theme and then dark
    // theme, still reach the probe as different draws.
    m_settingsDrawNames = {action};
    ++m_settingsDrawRevision;
    m_probe->update(m_settingsDrawRevision, m_settingsDrawNames);
}

// The body is in this source file, so other source files can link only to the types instantiated
// here. A setter with another parameter type that is used elsewhere needs its own line.
template void ChatSettings::applyTracked<bool>(void (AppModel::*)(bool), bool, const QString &);
template void ChatSettings::applyTracked<QString>(void (AppModel::*)(QString), QString, const QString &);
template void ChatSettings::applyTracked<qint64>(void (AppModel::*)(qint64), qint64, const QString &);

// Takes the same path as the controls' handlers, with the same timing names, but without touching
// the controls; they follow through the model's signals. Each kind reads the one value accessor
// that fits its setter.
void ChatSettings::perform(const SettingsBenchmarkAction &action) {
    using Kind = SettingsBenchmarkAction::Kind;
    switch (action.kind()) {
    case Kind::sendOnReturn:
        applyTracked(&AppModel::setSendOnReturn, action.boolValue(), kToggle);
        return;
    case Kind::appearance:
        applyTracked(&AppModel::setAppearance, action.stringValue(), kAppearance);
        return;
    case Kind::lightTheme:
        applyTracked(&AppModel::setLightThemeID, action.stringValue(), kTheme);
        return;
    case Kind::darkTheme:
        applyTracked(&AppModel::setDarkThemeID, action.stringValue(), kTheme);
        return;
    case Kind::visibleSpaceLimit:
        applyTracked(&AppModel::setVisibleSpaceLimit, action.integerValue(), kSpaces);
        return;
    }
}

// The name is what the picker shows, the id what the model stores.
std::pair<QString, QString> ChatSettings::themeOption(const ThemePalette &palette) {
    return {palette.name, palette.id};
}

// Names the theme in use for the appearance this view draws in, which need not be the desktop's.
// With a dark theme called Slate, the text is "Slate · Dark" while drawn dark.
QString ChatSettings::appliedThemeText() const {
    const bool dark = appearanceOf(this) == Appearance::dark;
    const ThemePalette &palette = ThemePalette::palette(dark ? m_model.darkThemeID() : m_model.lightThemeID());
    return palette.name + QStringLiteral(" · ") + (dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
}

// Copies the whole state into the controls and can run at any time once the form is built. The
// helpers skip texts, choices and ticks that already match, so frequent calls cost little and do
// not disturb a control.
void ChatSettings::refresh() {
    const std::optional<ChatAccount> &account = m_model.account();
    showText(*m_account, account ? account->email : QStringLiteral("Not connected"), true);
    // In the demo this fixed text stands in for the model's connection status.
    showText(*m_connection, m_model.isDemo() ? QStringLiteral("Demo workspace") : m_model.status(), true);
    select(*m_appearance, m_model.appearance());
    select(*m_lightTheme, m_model.lightThemeID());
    select(*m_darkTheme, m_model.darkThemeID());
    showText(*m_appliedTheme, appliedThemeText(), true);
    // The label's parent is the row with the dot and the mark, so a screen reader gets the theme
    // and "Applied" as one phrase.
    m_appliedTheme->parentWidget()->setAccessibleName(appliedThemeText() + QStringLiteral(", Applied"));
    select(*m_textSize, m_model.textScale());
    check(*m_sendOnReturn, m_model.sendOnReturn());
    check(*m_keepInMenuBar, m_model.keepInMenuBar());
    select(*m_visibleSpaces, QVariant::fromValue(m_model.visibleSpaceLimit()));
    check(*m_notificationsSwitch, m_model.notificationsEnabled());
    // Blocked in the demo, and while a request is pending so that a second one cannot start from
    // this switch.
    m_notificationsSwitch->setEnabled(!m_model.isDemo() && !m_requestingNotifications);
    check(*m_previews, m_model.notificationPreviews());
    // Previews depend on notifications. Switching those off blocks this box but keeps its tick, as
    // the stored value is not touched.
    m_previews->setEnabled(m_model.notificationsEnabled());
    m_checkingPermission->setVisible(m_requestingNotifications);
    showText(*m_permission, m_notifications.permissionDescription(), true);
    m_demoNotice->setVisible(m_model.isDemo());
    // Takes up no room while there is no failure.
    showText(*m_failure, m_notifications.failureText(), m_notifications.failure().has_value());
    check(*m_recordTimings, m_interactionStats.enabled());
}

// The window draws light or dark as the setting says, whatever the desktop does; "system", or any
// other value, follows the desktop.
void ChatSettings::followAppearance() {
    const QString &appearance = m_model.appearance();
    // Set first, because outlineSwitches and refresh both ask which appearance this view draws in.
    // An empty optional lifts the override.
    setAppearanceOverride(*this, appearance == QStringLiteral("dark")    ? std::optional(Appearance::dark)
                                 : appearance == QStringLiteral("light") ? std::optional(Appearance::light)
                                                                         : std::nullopt);
    outlineSwitches();
    refresh();
}

// The desktop style outlines a check box in a shade of the window colour, which vanishes on the
// dark panels; drawn dark, the boxes take a lighter window colour so that an empty one shows.
void ChatSettings::outlineSwitches() {
    const bool dark = appearanceOf(this) == Appearance::dark;
    // Finds the boxes at any depth, so a new switch in the form needs no entry here.
    for (QCheckBox *box : findChildren<QCheckBox *>()) {
        // Starts from a palette with no colours set. Applied as it is in light, it drops the
        // colour that an earlier dark pass gave the box.
        QPalette palette;
        if (dark)
            palette.setColor(QPalette::Window, hierarchicalColor(Hierarchy::secondary, Appearance::dark));
        box->setPalette(palette);
    }
}

// The click has already flipped the box. With notifications stored as off, a click to turn them on
// is undone by the refresh below, and the box stays blocked and unticked until
// finishNotificationRequest runs; the answer then decides the tick.
void ChatSettings::writeNotifications(bool wanted) {
    m_requestingNotifications = true;
    // The switch keeps the stored state until the desktop has answered.
    refresh();
    requestNotifications(QPointer(this), QPointer(&m_model), m_notifications, wanted,
                         [](ChatSettings &view) { view.finishNotificationRequest(); });
}

void ChatSettings::finishNotificationRequest() {
    // Cleared before the refresh, which would otherwise keep the switch blocked and the checking
    // row visible.
    m_requestingNotifications = false;
    refresh();
}

// Asks without blocking: the call returns while the dialog is open, and `run` is called later,
// only on the destructive button. A second question is ignored while one is open.
void ChatSettings::confirm(const QString &title, const QString &action, const QString &message,
                           std::function<void()> run) {
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings"), title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("settings-confirmation"));
    box->setInformativeText(message);
    QPushButton *destructive = box->addButton(action, QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Return at once does no damage.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [destructive, run = std::move(run)](QAbstractButton *clicked) {
        if (clicked == destructive)
            run();
    });
    // Cleared when the dialog finishes, since its deletion comes later in the event loop and a new
    // question could not be asked until then.
    connect(box, &QDialog::finished, this, [this] { m_confirmation.clear(); });
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    m_confirmation = box;
    activateOwnerWhenFinished(*box);
    box->open();
}

void ChatSettings::showReport() {
    // One sheet at a time; another click while it is open changes nothing, and the report it shows
    // is kept.
    if (m_reportSheet)
        return;
    // A snapshot: the sheet is not refreshed while it is open.
    m_interactionReport = m_interactionStats.report();
    auto *sheet = new SettingsReportSheet(*m_interactionReport, this);
    connect(sheet, &QDialog::finished, this, &ChatSettings::closeReport);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    m_reportSheet = sheet;
    activateOwnerWhenFinished(*sheet);
    sheet->open();
}

// Runs when the sheet finishes, ahead of its deferred deletion. Letting go of the pointer allows
// showReport to open a new sheet, with a newly taken report.
void ChatSettings::closeReport() {
    m_interactionReport.reset();
    m_reportSheet.clear();
}

void ChatSettings::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
}

void ChatSettings::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_benchmarkRun) {
        // Replaces the driver of a view shown earlier, so the latest one shown performs the
        // actions. The view is held weakly because the driver is static and can outlive it; an
        // action for a view that is gone does nothing.
        benchmarkDriver() = [view = QPointer(this)](const SettingsBenchmarkAction &action) {
            if (view)
                view->perform(action);
        };
    }
    // The desktop's permission may have changed while the window was closed.
    m_notifications.refreshAuthorization();
    // Shows what is known now; a permission text that changes later arrives through
    // permissionDescriptionChanged.
    refresh();
}

// After this, in a benchmark run, the driver holds no function until a settings view is shown
// again.
void ChatSettings::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Any settings view going away ends the benchmark's hold, also when another one registered.
    if (m_benchmarkRun)
        benchmarkDriver() = nullptr;
}

} // namespace orvane
