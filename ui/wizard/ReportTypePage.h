// The wizard's "Report type selection" page: the families with the sensors each is made
// with, as a tree, and a help line about the choice.
#pragma once

#include "app/WizardTypePages.h"
#include "ui/wizard/PageWidget.h"

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrion {

class CReportTypeWidget final : public CPageWidget {
    Q_OBJECT
public:
    CReportTypeWidget(CWizardTypePage& model, QWidget* parent = nullptr);
    void Refresh() override;

    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* HelpLine() const { return help_; }
    // The tree item of a family or sensor value; null when none.
    QTreeWidgetItem* ItemOf(std::int64_t value) const;

private:
    CWizardTypePage& model_;
    QTreeWidget* tree_ = nullptr;
    QLineEdit* help_ = nullptr;
};

}  // namespace kestrion
