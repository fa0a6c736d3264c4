/*
 * Builds the "About Kestrion" dialog: the icon spans three rows on the left, the version, purpose
 * and maker lines sit beside it, and an OK button underneath accepts the dialog.
 */
#include "ui/shell/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

namespace kestrion {

QString CAboutDlg::VersionText() {
    return QStringLiteral(KESTRION_VERSION);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Kestrion"));
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel(this);
    // Takes the parent window's icon when there is one, or else the style's information icon, so a
    // pixmap is always shown.
    const QIcon programIcon = parent != nullptr && !parent->windowIcon().isNull()
                                  ? parent->windowIcon()
                                  : style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon->setPixmap(programIcon.pixmap(48, 48));
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("Version: ") + VersionText(), this), 0, 1);
    layout->addWidget(new QLabel(tr("Magnetic susceptibility measurements with TQ4 and TQ6 "
                                    "meters."),
                                 this),
                      1, 1);
    layout->addWidget(new QLabel(tr("Kestrion by Dravencort Instrument Ltd."), this), 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Row 3, spanning both columns, keeps OK below the icon and the text.
    layout->addWidget(buttons, 3, 0, 1, 2);
}

}  // namespace kestrion
