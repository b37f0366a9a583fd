#pragma once

#include "App/Shell/EditMessageSheet.h"
#include "App/Shell/ShellViews.h"

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>


namespace orvane {

class AppModel;
struct ModelOperations;

// Presents the sheets and the delete confirmation that the model's flags ask for, window-modal
// over the main window, and writes the flag back when one is dismissed: each is open exactly
// while its flag is set. A hidden window is shown first. Nothing waits in a nested event loop.
class ModelSheets final : public QObject {
    Q_OBJECT

public:
    ModelSheets(AppModel &model, const ShellViews &views, const ModelOperations &operations, QWidget &window);
    ~ModelSheets() override;

    [[nodiscard]] QDialog *meetingSheet() const { return m_meeting; }
    [[nodiscard]] QDialog *joinMeetingSheet() const { return m_join; }
    [[nodiscard]] QDialog *newDMSheet() const { return m_newDM; }
    [[nodiscard]] EditMessageSheet *editSheet() const { return m_edit; }
    [[nodiscard]] QMessageBox *deleteConfirmation() const { return m_delete; }

private:
    void followFlag(QPointer<QDialog> &sheet, bool wanted, const ShellViews::Factory &factory,
                    const std::function<void()> &clearFlag);
    void followEditCandidate();
    void followDeleteCandidate();
    void present(QDialog *dialog);
    static void close(QPointer<QDialog> &sheet);

    AppModel &m_model;
    const ShellViews &m_views;
    const ModelOperations &m_operations;
    QWidget &m_window;
    QPointer<QDialog> m_meeting;
    QPointer<QDialog> m_join;
    QPointer<QDialog> m_newDM;
    QPointer<EditMessageSheet> m_edit;
    QString m_editedID;
    QPointer<QMessageBox> m_delete;
};

} // namespace orvane
