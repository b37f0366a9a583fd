#pragma once

#include "App/Meetings/SheetView.h"

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QProgressBar;
class QPushButton;

namespace orvane {

class AccentButton;
class AppModel;
class Clock;
class MeetingSheet;
class Pasteboard;
class TintedPanel;
class UrlOpener;

// The meeting sheet: the saved or new link in a card, what the primary button should do, where a
// share goes, and the button itself. What it shows is the MeetingSheet it holds; a submission still
// running when the sheet closes finishes on its own. Escape closes it except while it works; the
// close button always does.
class MeetingSheetView final : public SheetView {
    Q_OBJECT

public:
    static constexpr int kWidth = 490;

    MeetingSheetView(AppModel &model, Clock &clock, UrlOpener &urlOpener, Pasteboard &pasteboard,
                     QWidget *parent = nullptr);
    ~MeetingSheetView() override;

    [[nodiscard]] MeetingSheet &sheet() const { return *m_sheet; }
    [[nodiscard]] QAbstractButton *closeButton() const { return m_close; }
    [[nodiscard]] QWidget *linkCard() const;
    [[nodiscard]] QLabel *linkTitle() const { return m_linkTitle; }
    [[nodiscard]] QLabel *linkText() const { return m_linkText; }
    [[nodiscard]] QPushButton *copyButton() const { return m_copy; }
    [[nodiscard]] QPushButton *openButton() const { return m_open; }
    [[nodiscard]] QAbstractButton *intentButton(int intent) const;
    [[nodiscard]] QWidget *shareRow() const;
    [[nodiscard]] QLabel *shareText() const { return m_shareText; }
    [[nodiscard]] QLabel *failureLabel() const { return m_failure; }
    [[nodiscard]] QLabel *completionLabel() const { return m_completion; }
    [[nodiscard]] QProgressBar *workingIndicator() const { return m_working; }
    [[nodiscard]] AccentButton *primaryButton() const { return m_primary; }
    [[nodiscard]] QLabel *noTargetHint() const { return m_noTarget; }
    [[nodiscard]] QLabel *demoHint() const { return m_demo; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    const std::shared_ptr<MeetingSheet> m_sheet;
    QAbstractButton *m_close;
    TintedPanel *m_card;
    QLabel *m_linkTitle;
    QLabel *m_linkText;
    QPushButton *m_copy;
    QPushButton *m_open;
    QButtonGroup *m_intents;
    TintedPanel *m_share;
    QLabel *m_shareText;
    QLabel *m_failure;
    QLabel *m_completion;
    QProgressBar *m_working;
    AccentButton *m_primary;
    QLabel *m_noTarget;
    QLabel *m_demo;
    QWidget *m_escapeWatched = nullptr;
};

} // namespace orvane
