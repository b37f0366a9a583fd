#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace orvane {

// The local interaction report over the settings window: the text it was opened with, read-only
// and selectable, and "Done", which Return answers. Opens window-modal; any way of closing it
// finishes it.
class SettingsReportSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 420;
    static constexpr int kPadding = 24;

    SettingsReportSheet(const QString &report, QWidget *parent);

    [[nodiscard]] QPlainTextEdit *text() const { return m_text; }
    [[nodiscard]] QPushButton *doneButton() const { return m_done; }

private:
    QPlainTextEdit *m_text;
    QPushButton *m_done;
};

} // namespace orvane
