// The media list -- "Manual Entry" and the meters found -- with "Refresh list of media"; on
// the wizard's "Hardware & text" page also the author and the report's note. The hardware
// settings dialog shows the list alone (PageLayout::SettingsDialog).
#pragma once

#include "app/WizardTypePages.h"
#include "ui/wizard/PageWidget.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kestrion {

class CHardwareWidget final : public CPageWidget {
    Q_OBJECT
public:
    CHardwareWidget(CWizardHardwarePage& model, PageLayout layout, QWidget* parent = nullptr);
    void Refresh() override;

    QListWidget* MediaList() const { return media_; }
    QPushButton* RefreshButton() const { return refresh_; }
    // Null in the settings dialog's layout.
    QLineEdit* AuthorBox() const { return author_; }
    QPlainTextEdit* NoteBox() const { return note_; }

Q_SIGNALS:
    // "Refresh list of media": the owner asks the main frame for a scan.
    void scanRequested();

private:
    CWizardHardwarePage& model_;
    QListWidget* media_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLineEdit* author_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
};

}  // namespace kestrion
