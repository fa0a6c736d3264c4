// The columns of the report's table, one check box each. The wizard's "Table content" page
// offers eleven; the table settings dialog's model adds "GPS Long && Lat:", which this
// widget shows like any other box.
#pragma once

#include <vector>

#include "app/WizardDisplayPages.h"
#include "ui/wizard/PageWidget.h"

class QCheckBox;

namespace kestrion {

class CTableColumnsWidget final : public CPageWidget {
    Q_OBJECT
public:
    CTableColumnsWidget(CTableColumnsModel& model, PageLayout layout, QWidget* parent = nullptr);
    void Refresh() override;

    // The boxes in the model's order.
    const std::vector<QCheckBox*>& Boxes() const { return boxes_; }

private:
    CTableColumnsModel& model_;
    std::vector<QCheckBox*> boxes_;
};

}  // namespace kestrion
