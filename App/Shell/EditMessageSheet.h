#pragma once

#include <QDialog>
#include <QHash>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace orvane {

class AppModel;

// The sheet in which the user changes the text of one of their own messages. It edits the
// model's editing text directly, saves through the model's edit operation and shows progress and
// failure itself; it never closes itself on success: the model clears the edit candidate, and the
// window then closes the sheet.
class EditMessageSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr int kEditorHeight = 160;

    // `commitEdit` is the model's edit operation.
    EditMessageSheet(AppModel &model, std::function<QCoro::Task<void>()> commitEdit, QWidget *parent = nullptr);

    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }
    [[nodiscard]] QPlainTextEdit *editor() const { return m_editor; }
    [[nodiscard]] QPushButton *saveButton() const { return m_save; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel *failureLabel() const { return m_failureLabel; }
    [[nodiscard]] QProgressBar *progress() const { return m_progress; }

    // What "Save changes" and Ctrl+Return do: nothing while saving or with only white space.
    void save();

private:
    static QCoro::Task<void> runSave(QPointer<EditMessageSheet> sheet, std::function<QCoro::Task<void>()> commitEdit);
    void setState(bool saving, std::optional<QString> failure);
    void escapeTypedTokens();
    void refresh();
    [[nodiscard]] bool canSave() const;

    AppModel &m_model;
    std::function<QCoro::Task<void>()> m_commitEdit;
    bool m_saving = false;
    std::optional<QString> m_failure;
    // The mentions of the text as the model gave it: only these stay mentions.
    QHash<QString, int> m_mentions;
    int m_settledUndoSteps = 0;
    QPlainTextEdit *m_editor;
    QPushButton *m_cancel;
    QProgressBar *m_progress;
    QPushButton *m_save;
    QLabel *m_failureLabel;
};

} // namespace orvane
