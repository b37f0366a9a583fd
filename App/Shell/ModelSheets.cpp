/*
 * Opens and closes the window's dialogs as the model's sheet flags and its edit and delete
 * candidates change. Control runs both ways: a model change opens or closes a dialog, and a dialog
 * that finishes resets the flag or candidate. A guarded pointer for each dialog tells whether it
 * is open, and it is cleared before a model change closes the dialog, because the finished
 * handlers run inside that close. Those handlers are connected before present opens the dialog.
 */
#include "App/Shell/ModelSheets.h"

#include "App/AppModel/AppModel.h"
#include "App/Operations/ModelOperations.h"
#include "App/Shell/EditMessageSheet.h"
#include "App/Theme/SystemColors.h"
#include "App/Widgets/DesktopIcon.h"
#include "App/Widgets/OwnerActivation.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

ModelSheets::ModelSheets(AppModel &model, const ShellViews &views, const ModelOperations &operations, QWidget &window)
    : QObject(&window), m_model(model), m_views(views), m_operations(operations), m_window(window) {
    connect(&model, &AppModel::meetingSheetChanged, this, [this] {
        followFlag(m_meeting, m_model.meetingSheet(), m_views.meetingSheet, [this] { m_model.setMeetingSheet(false); });
    });
    connect(&model, &AppModel::joinSheetChanged, this, [this] {
        followFlag(m_join, m_model.joinSheet(), m_views.joinMeetingSheet, [this] { m_model.setJoinSheet(false); });
    });
    connect(&model, &AppModel::newDMSheetChanged, this, [this] {
        followFlag(m_newDM, m_model.newDMSheet(), m_views.newDMSheet, [this] { m_model.setNewDMSheet(false); });
    });
    connect(&model, &AppModel::editCandidateChanged, this, &ModelSheets::followEditCandidate);
    connect(&model, &AppModel::deleteCandidateChanged, this, &ModelSheets::followDeleteCandidate);
}

ModelSheets::~ModelSheets() = default;

// Shows the window first, as it may be hidden when a sheet is asked for. open() returns at once,
// so results arrive through signals, and the dialog is deleted after it finishes.
void ModelSheets::present(QDialog *dialog) {
    if (!m_window.isVisible())
        m_window.show();
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    activateOwnerWhenFinished(*dialog);
    dialog->open();
}

// done() emits finished before it returns, so the pointer is cleared first: if the handler's
// clearFlag leads back here, no sheet is found and the recursion ends.
void ModelSheets::close(QPointer<QDialog> &sheet) {
    if (QDialog *open = sheet.data()) {
        sheet.clear();
        open->done(QDialog::Rejected);
    }
}

// Opens a sheet when the flag is set, a factory exists and none is open yet; closes it when the
// flag is cleared. `sheet` must be one of this object's members, because the finished handler
// keeps a reference to it, while `clearFlag` is copied into the handler.
void ModelSheets::followFlag(QPointer<QDialog> &sheet, bool wanted, const ShellViews::Factory &factory,
                             const std::function<void()> &clearFlag) {
    if (!wanted) {
        close(sheet);
        return;
    }
    if (sheet || !factory)
        return;
    auto *dialog = new QDialog(&m_window);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window keeps the size of its sheet as the sheet's lines come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (QWidget *content = factory(m_model, dialog)) {
        layout->addWidget(content);
        dialog->setWindowTitle(content->windowTitle());
    }
    sheet = dialog;
    // Dismissed by the user or by its own content: the flag goes back to false, and the composer,
    // which gave up the focus to the sheet, takes it back.
    connect(dialog, &QDialog::finished, this, [this, &sheet, dialog, clearFlag] {
        // Leaves the pointer alone if it already stands for a newer sheet.
        if (sheet == dialog)
            sheet.clear();
        clearFlag();
        m_model.setFocusComposer(QUuid::createUuid());
    });
    present(dialog);
}

// A change signal for the message already being edited keeps its sheet and the text typed there.
// Moving from one message to another closes the first sheet and opens a new one.
void ModelSheets::followEditCandidate() {
    const auto &candidate = m_model.editCandidate();
    if (candidate && m_edit && candidate->id == m_editedID)
        return;
    if (EditMessageSheet *open = m_edit.data()) {
        // Cleared before done(), so the old sheet's finished handler returns early; otherwise it
        // would reset the candidate and drop the message just chosen.
        m_edit.clear();
        open->done(QDialog::Rejected);
    }
    if (!candidate)
        return;
    auto *sheet = new EditMessageSheet(m_model, m_operations.commitEdit, &m_window);
    m_edit = sheet;
    m_editedID = candidate->id;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_edit != sheet)
            return;
        m_edit.clear();
        // If this leads back to followEditCandidate, m_edit is already empty and nothing is closed
        // twice.
        m_model.setEditCandidate(std::nullopt);
    });
    present(sheet);
}

// Keeps at most one confirmation open; when the candidate goes, the box is closed as if cancelled.
void ModelSheets::followDeleteCandidate() {
    if (!m_model.deleteCandidate()) {
        if (QMessageBox *open = m_delete.data()) {
            m_delete.clear();
            open->done(QMessageBox::Cancel);
        }
        return;
    }
    if (m_delete)
        return;
    auto *confirmation = new QMessageBox(&m_window);
    confirmation->setIconPixmap(desktopIcon(QStringLiteral("dialog-warning"), QStyle::SP_MessageBoxWarning, *confirmation));
    confirmation->setText(QStringLiteral("Delete this message?"));
    confirmation->setInformativeText(QStringLiteral("Google will remove this message for everyone in the conversation."));
    QPushButton *remove = confirmation->addButton(QStringLiteral("Delete message"), QMessageBox::DestructiveRole);
    QPalette destructive = remove->palette();
    destructive.setColor(QPalette::ButtonText, systemRed().resolved(&m_window));
    remove->setPalette(destructive);
    // Return must never delete: Cancel is the default, and Escape's button.
    QPushButton *cancel = confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    remove->setAutoDefault(false);
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    m_delete = confirmation;
    // Reported before the box finishes, so the candidate is still the one confirmed.
    connect(confirmation, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *clicked) {
        if (clicked != remove)
            return;
        // The message confirmed is the one deleted, whatever the candidate becomes afterwards.
        const auto candidate = m_model.deleteCandidate();
        if (candidate && m_operations.confirmDelete)
            m_operations.confirmDelete(*candidate);
    });
    connect(confirmation, &QDialog::finished, this, [this, confirmation] {
        // They differ when the model's change closed the box; the candidate is already gone then
        // and is left alone.
        if (m_delete != confirmation)
            return;
        m_delete.clear();
        m_model.setDeleteCandidate(std::nullopt);
    });
    present(confirmation);
}

} // namespace orvane
