/*
 * Builds a small dialog of fixed width from a centred column of icon, labels and an OK button,
 * then frees itself once closed.
 */
#include "App/Shell/AboutBox.h"

#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "Platform/BuildInfo.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

QLabel *centredLabel(const QString &text, const QFont &font, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Stops QLabel from guessing the format, so text that looks like markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

AboutBox::AboutBox(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Velquor"));
    // Closing destroys the object, so it must be created with new, and callers must not keep using
    // a plain pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(8);

    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignHCenter);
    // The size is in logical pixels and the ratio adds detail: at a ratio of 2, 64 asks for 128
    // device pixels, still drawn 64 wide.
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    column->addWidget(icon);
    column->addSpacing(4);
    column->addWidget(centredLabel(QStringLiteral("Velquor"), systemFont(17, QFont::DemiBold), this));
    auto *version =
        centredLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(buildinfo::kVersion)), systemFont(11), this);
    // Copies the label's palette and changes only the text colour, resolved once from the parent's
    // appearance; the independence line below reuses it.
    QPalette secondary = version->palette();
    secondary.setColor(QPalette::WindowText, hierarchicalColor(Hierarchy::secondary, appearanceOf(parent)));
    version->setPalette(secondary);
    column->addWidget(version);
    column->addSpacing(8);
    column->addWidget(centredLabel(QStringLiteral("Google Chat on your computer."), systemFont(12), this));
    auto *independence = centredLabel(QStringLiteral("Independent software. Not endorsed by Google."), systemFont(11), this);
    independence->setPalette(secondary);
    column->addWidget(independence);
    column->addSpacing(12);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    // The OK button has the accept role, so clicking it emits accepted(), which closes the dialog
    // and triggers its deletion.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

} // namespace orvane
