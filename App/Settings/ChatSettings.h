#pragma once

#include "App/AppModel/Metrics/SettingsBenchmarkAction.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <type_traits>

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace orvane {

class ActivityIndicator;
class AppModel;
class ChatNotifications;
class FirstDrawProbe;
class LocalInteractionStats;
class SettingsReportSheet;
class ThemedLabel;
struct ThemePalette;

// The settings window's content: eight titled sections whose controls read the model and write
// through its setters, so a change made anywhere shows here at once and a change here reaches the
// running app at once. Four kinds of change are timed to this view's next paint. The notification
// switch shows the desktop's answer, never the request. Keeps only view state: the report shown,
// whether notifications are being asked for, and the timing probe's revision and names.
// Main thread only.
class ChatSettings final : public QWidget {
    Q_OBJECT

public:
    using BenchmarkDriver = std::function<void(const SettingsBenchmarkAction &)>;

    static constexpr int kWidth = 540;
    static constexpr int kHeight = 720;
    static constexpr int kPadding = 12;

    // `benchmarkRun`: whether this process runs the QA interaction benchmark, which drives a shown
    // settings view through benchmarkDriver().
    ChatSettings(AppModel &model, ChatNotifications &notifications, LocalInteractionStats &interactionStats,
                 bool benchmarkRun, QWidget *parent = nullptr);
    ~ChatSettings() override;

    // Applies one change to the settings view on screen, as its control would; empty outside a
    // benchmark run and while no settings view is shown. Main thread only.
    [[nodiscard]] static BenchmarkDriver &benchmarkDriver();

    // A tracked control's write: starts the action's timing, writes the value through the model's
    // setter, and with a timing under way hands the action to the probe for this view's next
    // paint.
    template<class T>
    void applyTracked(void (AppModel::*setter)(T), std::type_identity_t<T> value, const QString &action);
    // Writes the action's value exactly as its control does.
    void perform(const SettingsBenchmarkAction &action);

    // The palette's name and id, as the theme pickers list it.
    [[nodiscard]] static std::pair<QString, QString> themeOption(const ThemePalette &palette);
    // "<palette name> · Dark" or "… · Light": the palette this view is drawn with.
    [[nodiscard]] QString appliedThemeText() const;

    [[nodiscard]] const std::optional<QString> &interactionReport() const { return m_interactionReport; }
    [[nodiscard]] bool requestingNotifications() const { return m_requestingNotifications; }
    [[nodiscard]] qint64 settingsDrawRevision() const { return m_settingsDrawRevision; }
    [[nodiscard]] const QStringList &settingsDrawNames() const { return m_settingsDrawNames; }
    // The confirmation or report sheet open over the window; null when none.
    [[nodiscard]] QMessageBox *confirmation() const;
    [[nodiscard]] SettingsReportSheet *reportSheet() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeForm();
    void refresh();
    void followAppearance();
    void outlineSwitches();
    void writeNotifications(bool wanted);
    void finishNotificationRequest();
    void confirm(const QString &title, const QString &action, const QString &message, std::function<void()> run);
    void showReport();
    void closeReport();

    AppModel &m_model;
    ChatNotifications &m_notifications;
    LocalInteractionStats &m_interactionStats;
    const bool m_benchmarkRun;

    std::optional<QString> m_interactionReport;
    bool m_requestingNotifications = false;
    qint64 m_settingsDrawRevision = 0;
    QStringList m_settingsDrawNames;

    FirstDrawProbe *m_probe = nullptr;
    QLabel *m_account = nullptr;
    QLabel *m_connection = nullptr;
    QComboBox *m_appearance = nullptr;
    QComboBox *m_lightTheme = nullptr;
    QComboBox *m_darkTheme = nullptr;
    ThemedLabel *m_appliedTheme = nullptr;
    QComboBox *m_textSize = nullptr;
    QCheckBox *m_sendOnReturn = nullptr;
    QCheckBox *m_keepInMenuBar = nullptr;
    QComboBox *m_visibleSpaces = nullptr;
    QCheckBox *m_notificationsSwitch = nullptr;
    QCheckBox *m_previews = nullptr;
    QWidget *m_checkingPermission = nullptr;
    ThemedLabel *m_permission = nullptr;
    ThemedLabel *m_demoNotice = nullptr;
    ThemedLabel *m_failure = nullptr;
    QCheckBox *m_recordTimings = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<SettingsReportSheet> m_reportSheet;
};

} // namespace orvane
