#pragma once

#include "App/Meetings/SheetView.h"

class QLineEdit;
class QPushButton;
class QStringListModel;

namespace orvane {

class AccentButton;
class AppModel;
class JoinMeetingSheet;
class RowListView;
class UrlOpener;

// The sheet that opens a meeting in the browser from a pasted link or a typed code, with the
// meeting links of the shown conversation as one-click shortcuts.
class JoinMeetingSheetView final : public SheetView {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    static constexpr int kRecentLinksMaxHeight = 140;

    JoinMeetingSheetView(AppModel &model, UrlOpener &urlOpener, QWidget *parent = nullptr);

    [[nodiscard]] JoinMeetingSheet &sheet() const { return *m_sheet; }
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] RowListView *recentLinksList() const { return m_links; }
    [[nodiscard]] QLabel *errorLabel() const { return m_error; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] AccentButton *openButton() const { return m_open; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    JoinMeetingSheet *m_sheet;
    QLineEdit *m_field;
    QStringListModel *m_linkTexts;
    RowListView *m_links;
    QLabel *m_error;
    QPushButton *m_cancel;
    AccentButton *m_open;
};

} // namespace orvane
