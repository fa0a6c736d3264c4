// CWizardDlg: the report wizard. On the left "Index", the tree of the pages, and "Summary",
// what has been chosen so far; the current page on the right; the status line and the
// buttons "<< Back", "Next >>", "Finish" and "Cancel" at the bottom. Every decision --
// which pages the tree lists, whether a page may be left, when "Finish" may close the
// wizard -- is the wizard model's; this dialog shows it and hands it the operator's moves.
#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <vector>

#include "app/WizardModel.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrion {

class CPageWidget;
class CGeneralPageWidget;
class CReportTypeWidget;
class CHardwareWidget;
class CCorrectionWidget;
class CProtocolWidget;
class CPositionWidget;
class CTableColumnsWidget;
class CGraphOptionsWidget;
class CNumberNotationWidget;
class IWizardMeters;

class CWizardDlg final : public QDialog {
    Q_OBJECT
public:
    // `meters` (may be null: no meters, only "Manual Entry") must outlive the dialog.
    CWizardDlg(IOperatorMessages& messages, IWizardMeters* meters, QWidget* parent = nullptr);
    ~CWizardDlg() override;

    CWizardModel& Model() { return model_; }

    // The frame's meter list or scan state changed: the hardware page shows it.
    void OnMetersChanged();

    QTreeWidget* Tree() const { return tree_; }
    QLabel* StatusLine() const { return status_; }
    // The summary's value labels, in the model's order.
    const std::vector<QLabel*>& SummaryValues() const { return summaryValues_; }
    QPushButton* BackButton() const { return back_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* FinishButton() const { return finish_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The widget of a page, and the page on show.
    CPageWidget* Page(WizardPage page) const;
    CPageWidget* CurrentPage() const;
    // The tree item of a page; null while the tree does not list it.
    QTreeWidgetItem* TreeItem(WizardPage page) const;

    CReportTypeWidget* TypePage() const { return type_; }
    CHardwareWidget* HardwarePage() const { return hardware_; }
    CCorrectionWidget* CorrectionPage() const { return correction_; }
    CProtocolWidget* MeasuringPage() const { return measuring_; }
    CPositionWidget* PositionPage() const { return position_; }
    CTableColumnsWidget* TablePage() const { return table_; }
    CGraphOptionsWidget* GraphPage() const { return graph_; }
    CNumberNotationWidget* NotationPage() const { return notation_; }

private:
    QWidget* MakeBanner();
    void AddPage(WizardPage page, CPageWidget* widget);
    void GoTo(WizardPage page);
    void OnFinish();
    void ScanForMeters();
    // Everything the model decides after a move: tree, current page, summary, status line
    // and buttons.
    void ShowModel();
    void ShowTree();
    void ShowButtons();

    CWizardModel model_;
    IWizardMeters* meters_ = nullptr;

    QTreeWidget* tree_ = nullptr;
    std::vector<WizardPage> treePages_;
    std::vector<QLabel*> summaryLabels_;
    std::vector<QLabel*> summaryValues_;
    QLabel* status_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::map<WizardPage, CPageWidget*> pages_;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;

    CReportTypeWidget* type_ = nullptr;
    CHardwareWidget* hardware_ = nullptr;
    CCorrectionWidget* correction_ = nullptr;
    CProtocolWidget* measuring_ = nullptr;
    CPositionWidget* position_ = nullptr;
    CTableColumnsWidget* table_ = nullptr;
    CGraphOptionsWidget* graph_ = nullptr;
    CNumberNotationWidget* notation_ = nullptr;
};

}  // namespace kestrion
