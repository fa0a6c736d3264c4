// Automatic depth and grid positions: the group "Depth" and the group "Position X / Y".
// The wizard's "Position assignation" page and the position settings dialog show the same
// form (the dialog adds its paused-position line and "Reset" below it).
#pragma once

#include <array>

#include "app/WizardPositions.h"
#include "ui/wizard/PageWidget.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kestrion {

class CPositionWidget final : public CPageWidget {
    Q_OBJECT
public:
    CPositionWidget(CPositionForm& form, PageLayout layout, QWidget* parent = nullptr);
    void Refresh() override;

    QCheckBox* AutoDepthBox() const { return autoDepth_; }
    QCheckBox* InterruptionBox() const { return interruption_; }
    QCheckBox* AutoGridBox() const { return autoGrid_; }
    QLineEdit* Field(WizardPositionField field) const {
        return fields_[static_cast<std::size_t>(field)];
    }

private:
    CPositionForm& form_;
    QCheckBox* autoDepth_ = nullptr;
    QCheckBox* interruption_ = nullptr;
    QCheckBox* autoGrid_ = nullptr;
    std::array<QLineEdit*, kWizardPositionFieldCount> fields_{};
    // The caption of each field (the two fields of a grid row share theirs).
    std::array<QLabel*, kWizardPositionFieldCount> captions_{};
    std::array<QLabel*, 2> axisCaptions_{};
};

}  // namespace kestrion
