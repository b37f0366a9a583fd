/*
 * Builds a modal dialog of fixed size that shows a report as monospaced, selectable text above a
 * single closing button.
 */
#include "App/Settings/SettingsReportSheet.h"

#include "App/Theme/Typography.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

SettingsReportSheet::SettingsReportSheet(const QString &report, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settings-report"));
    setWindowTitle(QStringLiteral("Local interaction report"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);

    m_text = new QPlainTextEdit(report, this);
    m_text->setReadOnly(true);
    // Must follow setReadOnly(), which installs its own interaction flags and would overwrite
    // these, losing keyboard selection.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long lines scroll sideways instead of breaking, so columns in the report stay aligned.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(monospacedSystemFont(12));
    m_text->setAccessibleName(QStringLiteral("Local interaction report"));
    column->addWidget(m_text, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    // accept() hides the dialog and emits finished(); nothing here sets delete-on-close, so the
    // object outlives its closing.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_done);
    column->addLayout(buttons);
}

} // namespace orvane
