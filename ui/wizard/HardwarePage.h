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
    // The wizard's page: the list with the author and the note.
    explicit CHardwareWidget(CWizardHardwarePage& page, QWidget* parent = nullptr);
    // The settings dialog's layout: the list alone.
    explicit CHardwareWidget(CMediaList& list, QWidget* parent = nullptr);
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
    CHardwareWidget(CMediaList& list, CWizardHardwarePage* page, QWidget* parent);

    CMediaList& list_;
    CWizardHardwarePage* page_ = nullptr;  // null in the settings dialog
    QListWidget* media_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLineEdit* author_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
};

}  // namespace kestrion
