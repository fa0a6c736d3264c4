// CAboutDlg: "About Kestrion" -- the program icon, "Version:" with the build's version, and
// what the program is for.
#pragma once

#include <QDialog>

namespace kestrion {

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    static QString VersionText();
};

}  // namespace kestrion
